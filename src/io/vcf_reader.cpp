#include "vcf_reader.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include <htslib/hts.h>
#include <htslib/vcf.h>

#include "packed_row_builder.h"
#include "vcf_call_codes.h"

namespace tarnix {

namespace {

// Owners of the htslib objects, released on every way out. htslib's own
// log is silenced meanwhile: the Status carries what the user must know,
// and library code here never prints.
struct HtsSession {
    htsFile *file = nullptr;
    bcf_hdr_t *header = nullptr;
    bcf1_t *record = nullptr;
    enum htsLogLevel saved_level;
    HtsSession() : saved_level(hts_get_log_level()) { hts_set_log_level(HTS_LOG_OFF); }
    ~HtsSession()
    {
        if (record != nullptr) bcf_destroy(record);
        if (header != nullptr) bcf_hdr_destroy(header);
        if (file != nullptr) hts_close(file);
        hts_set_log_level(saved_level);
    }
};

bool is_symbolic(const char *alt)
{
    return alt[0] == '<' || strcmp(alt, "*") == 0 || strchr(alt, '[') != nullptr || strchr(alt, ']') != nullptr;
}

// A 0-based position as the file writes it, 1-based. htslib saturates a POS
// too large for 64 bits at the largest value, which has no successor.
std::string one_based(hts_pos_t pos0)
{
    return pos0 == INT64_MAX ? std::string("(beyond 2^63)") : std::to_string(pos0 + 1);
}

std::string where(const std::string &path, const bcf_hdr_t *h, const bcf1_t *r)
{
    return path + ", record " + bcf_seqname_safe(h, r) + ":" + one_based(r->pos);
}

// Narrows a wider BCF integer to the 8-bit encoding the table knows. Allele
// indices above 126 only occur at sites with that many alleles, which are
// skipped before decoding, so they can be sent to an invalid value.
template <typename T>
int narrow(T v, T missing, T vector_end)
{
    if (v == vector_end) return bcf_int8_vector_end;
    if (v == missing) return bcf_int8_missing;
    if (v < 0 || v > 127) return 2 * 127;  // allele index 126: rejected
    return static_cast<int>(v);
}

// htslib packs a record's values without padding, so a wider integer can
// sit at any byte offset: read it byte-wise.
template <typename T>
T load_unaligned(const uint8_t *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Fills `row` from the GT values of the record. Returns the index of the
// first sample whose call is not acceptable, or -1.
template <typename T>
long decode(const bcf_fmt_t *fmt, size_t n, T missing, T vector_end, uint8_t *row)
{
    const auto &table = call_pair_table();
    const int ploidy = fmt->n;
    for (size_t i = 0; i < n; i++) {
        const uint8_t *v = fmt->p + i * fmt->size;
        const int a = narrow(load_unaligned<T>(v), missing, vector_end);
        const int b = ploidy >= 2 ? narrow(load_unaligned<T>(v + sizeof(T)), missing, vector_end) : bcf_int8_vector_end;
        if (ploidy > 2 && load_unaligned<T>(v + 2 * sizeof(T)) != vector_end) return static_cast<long>(i);
        const uint8_t c = table[(a & 0xFF) | ((b & 0xFF) << 8)];
        if (c == kBadCall) return static_cast<long>(i);
        row[i >> 2] |= static_cast<uint8_t>(c << (2 * (i & 3)));
    }
    return -1;
}

std::string describe_call(const bcf_fmt_t *fmt, long sample)
{
    std::string s;
    for (int k = 0; k < fmt->n; k++) {
        int32_t v;
        if (fmt->type == BCF_BT_INT8) {
            const int8_t x = load_unaligned<int8_t>(fmt->p + sample * fmt->size + k);
            v = x == bcf_int8_vector_end ? bcf_int32_vector_end : x == bcf_int8_missing ? bcf_int32_missing : x;
        } else if (fmt->type == BCF_BT_INT16) {
            const int16_t x = load_unaligned<int16_t>(fmt->p + sample * fmt->size + k * sizeof(int16_t));
            v = x == bcf_int16_vector_end ? bcf_int32_vector_end : x == bcf_int16_missing ? bcf_int32_missing : x;
        } else {
            v = load_unaligned<int32_t>(fmt->p + sample * fmt->size + k * sizeof(int32_t));
        }
        if (v == bcf_int32_vector_end) break;
        if (k > 0) s += (v & 1) ? '|' : '/';
        s += bcf_gt_is_missing(v) ? std::string(".") : std::to_string(bcf_gt_allele(v));
    }
    return s;
}

// What went wrong with a record htslib refused, and what was expected.
std::string describe_errcode(int errcode, size_t n_samples)
{
    if (errcode & BCF_ERR_NCOLS)
        return "wrong number of columns; expected " + std::to_string(9 + n_samples) + ": 8 fixed, FORMAT and one per sample";
    if (errcode & BCF_ERR_LIMITS) return "a value beyond htslib's limits";
    if (errcode & BCF_ERR_CHAR) return "an invalid character";
    if (errcode & BCF_ERR_CTG_INVALID) return "an invalid contig name";
    if (errcode & BCF_ERR_TAG_INVALID) return "an invalid tag";
    return "htslib could not parse it; expected tab-separated columns and GT calls of allele indices such as 0/1, 1|1, 0 or ./.";
}

}  // namespace

Status read_vcf(const std::string &path, int threads, GenotypeStore *store, ReadReport *report)
{
    *store = GenotypeStore();
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return Status::error(StatusCode::io_error, path + ": cannot open: " + strerror(errno));

    HtsSession h;
    h.file = hts_open(path.c_str(), "r");
    if (h.file == nullptr) return Status::error(StatusCode::io_error, path + ": cannot open: " + strerror(errno));
    const htsFormat *fmt = hts_get_format(h.file);
    if (fmt->format != vcf && fmt->format != bcf)
        return Status::error(StatusCode::invalid_input, path + ": not a VCF or BCF file (expected a '##fileformat=VCF' header, plain or bgzipped, or BCF)");
    // Decompression is most of a BCF's reading: workers inflate the next
    // blocks while this thread decodes. A pool that cannot be made leaves
    // the reading single-threaded, with the same result.
    if (threads > 0 && fmt->compression == bgzf) hts_set_threads(h.file, threads);
    h.header = bcf_hdr_read(h.file);
    if (h.header == nullptr) return Status::error(StatusCode::invalid_input, path + ": malformed VCF/BCF header (expected ## lines and a #CHROM line)");
    const size_t n = static_cast<size_t>(bcf_hdr_nsamples(h.header));
    if (n == 0) return Status::error(StatusCode::invalid_input, path + ": no sample columns: nothing to read");
    const int gt_id = bcf_hdr_id2int(h.header, BCF_DT_ID, "GT");
    if (gt_id < 0 || !bcf_hdr_idinfo_exists(h.header, BCF_HL_FMT, gt_id))
        return Status::error(StatusCode::invalid_input, path + ": the header defines no FORMAT/GT field (expected ##FORMAT=<ID=GT,...>)");
    h.record = bcf_init();
    if (h.record == nullptr) return Status::error(StatusCode::out_of_memory, path + ": cannot allocate a record");

    GenotypeStore s;
    s.individuals.resize(n);
    for (size_t i = 0; i < n; i++) {
        s.individuals[i].iid = h.header->samples[i];
        s.individuals[i].fid = s.individuals[i].iid;
    }

    try {
        PackedRowBuilder rows(n);
        const size_t row_bytes = PackedGenotypes::bytes_per_row(n);
        int64_t multi = 0, symbolic = 0;
        int last_rid = -1;
        int64_t last_pos = -1;
        for (;;) {
            const int ret = bcf_read(h.file, h.header, h.record);
            if (ret == -1) break;
            bcf1_t *r = h.record;
            // A contig or tag missing from the header is added by htslib and
            // harmless here (bcftools and plink read such files too).
            const int serious = r->errcode & ~(BCF_ERR_CTG_UNDEF | BCF_ERR_TAG_UNDEF);
            if (ret < -1 || serious != 0) {
                // The text parser reads CHROM and POS first, so a record that
                // fails later still tells where it stood; one that fails
                // before does not, and the last good record is named instead.
                if (r->rid >= 0 && r->rid < h.header->n[BCF_DT_CTG] && (r->rid != last_rid || r->pos != last_pos))
                    return Status::error(StatusCode::invalid_input, where(path, h.header, r) + ": malformed record (" + describe_errcode(serious, n) + ")");
                const std::string after = last_rid < 0 ? path + ", first record"
                                                       : path + ", record after " + bcf_hdr_id2name(h.header, last_rid) + ":" + one_based(last_pos);
                return Status::error(StatusCode::invalid_input, after + ": malformed record (" + describe_errcode(serious, n) + ")");
            }
            if (bcf_unpack(r, BCF_UN_STR | BCF_UN_FMT) != 0)
                return Status::error(StatusCode::invalid_input, where(path, h.header, r) + ": malformed record");
            // A record cut short after CHROM and POS parses without an error
            // code but has no alleles at all.
            if (r->n_allele < 1)
                return Status::error(StatusCode::invalid_input, where(path, h.header, r) + ": malformed record (no REF allele)");
            if (r->pos == INT64_MAX)
                return Status::error(StatusCode::invalid_input, where(path, h.header, r) + ": POS out of range");
            last_rid = r->rid;
            last_pos = r->pos;
            if (r->n_allele > 2) {
                multi++;
                continue;
            }
            if (r->n_allele == 2 && is_symbolic(r->d.allele[1])) {
                symbolic++;
                continue;
            }
            uint8_t *row = rows.next_row();
            memset(row, 0, row_bytes);
            const bcf_fmt_t *gt = bcf_get_fmt_id(r, gt_id);
            long bad = -1;
            if (gt == nullptr) {
                memset(row, 0x55, row_bytes);  // no GT at this site: all missing
            } else if (gt->n < 1) {
                return Status::error(StatusCode::invalid_input, where(path, h.header, r) + ": empty GT field");
            } else if (gt->type == BCF_BT_INT8 && gt->n == 2) {
                bad = decode_int8_diploid_calls(gt->p, n, row);
            } else if (gt->type == BCF_BT_INT8) {
                bad = decode<int8_t>(gt, n, bcf_int8_missing, bcf_int8_vector_end, row);
            } else if (gt->type == BCF_BT_INT16) {
                bad = decode<int16_t>(gt, n, bcf_int16_missing, bcf_int16_vector_end, row);
            } else if (gt->type == BCF_BT_INT32) {
                bad = decode<int32_t>(gt, n, bcf_int32_missing, bcf_int32_vector_end, row);
            } else {
                return Status::error(StatusCode::invalid_input, where(path, h.header, r) + ": GT is not an integer field");
            }
            if (bad < 0 && r->n_allele == 1) {
                // No ALT: the table took index 1 as ALT, which this site lacks.
                for (size_t i = 0; i < n && bad < 0; i++) {
                    const uint8_t c = (row[i >> 2] >> (2 * (i & 3))) & 3;
                    if (c == kHomFirst || c == kHet) bad = static_cast<long>(i);
                }
            }
            if (bad >= 0)
                return Status::error(StatusCode::invalid_input,
                                     where(path, h.header, r) + ", sample " + s.individuals[static_cast<size_t>(bad)].iid + ": GT '" + describe_call(gt, bad) +
                                         "' is not a haploid or diploid call of the site's alleles (expected 0, 1, '.' " +
                                         (r->n_allele == 2 ? "with one ALT allele" : "with no ALT allele") + ")");
            Marker m;
            m.chrom = bcf_seqname_safe(h.header, r);
            m.name = r->d.id;
            m.pos = r->pos + 1;
            m.allele2 = r->d.allele[0];
            m.allele1 = r->n_allele == 2 ? r->d.allele[1] : "0";
            s.markers.push_back(std::move(m));
            rows.commit_row();
        }
        if (multi + symbolic > 0 && report != nullptr)
            report->notes.push_back(path + ": skipped " + std::to_string(multi + symbolic) + " sites that are not biallelic (" + std::to_string(multi) +
                                    " with several ALT alleles, " + std::to_string(symbolic) + " with a symbolic ALT allele)");
        if (s.markers.empty())
            return Status::error(StatusCode::invalid_input, path + ": no biallelic site to read (" + std::to_string(multi + symbolic) + " sites skipped)");
        s.genotypes = rows.finish();
    } catch (const std::bad_alloc &) {
        return Status::error(StatusCode::out_of_memory, path + ": not enough memory for the genotypes");
    }
    *store = std::move(s);
    return Status();
}

}  // namespace tarnix
