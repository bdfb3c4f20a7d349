#include "vcf_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include <htslib/hts.h>
#include <htslib/kseq.h>
#include <htslib/vcf.h>

#include "bgzf_end.h"
#include "packed_row_builder.h"
#include "vcf_call_codes.h"
#include "vcf_text_record.h"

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

std::string vcf_where(const std::string &path, const bcf_hdr_t *h, const bcf1_t *r)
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

// The part every reading of a VCF shares: the file and header opened and
// checked, then the biallelic sites one by one, with the skipped ones
// counted and every malformed record reported with its place.
class VcfSites {
  public:
    explicit VcfSites(const std::string &path) : path_(path) {}

    // Opens the file and reads the header; `threads` as for read_vcf.
    Status open(int threads)
    {
        struct stat st;
        if (stat(path_.c_str(), &st) != 0) return Status::error(StatusCode::io_error, path_ + ": cannot open: " + strerror(errno));
        h_.file = hts_open(path_.c_str(), "r");
        if (h_.file == nullptr) return Status::error(StatusCode::io_error, path_ + ": cannot open: " + strerror(errno));
        const htsFormat *fmt = hts_get_format(h_.file);
        if (fmt->format != vcf && fmt->format != bcf)
            return Status::error(StatusCode::invalid_input, path_ + ": not a VCF or BCF file (expected a '##fileformat=VCF' header, plain or bgzipped, or BCF)");
        if (fmt->compression == bgzf) TARNIX_RETURN_IF_ERROR(check_bgzf_end(h_.file->fp.bgzf, path_));
        // Decompression is most of a BCF's reading: workers inflate the next
        // blocks while this thread decodes. A pool that cannot be made leaves
        // the reading single-threaded, with the same result.
        if (threads > 0 && fmt->compression == bgzf) hts_set_threads(h_.file, threads);
        text_ = fmt->format == vcf;
        h_.header = bcf_hdr_read(h_.file);
        if (h_.header == nullptr) return Status::error(StatusCode::invalid_input, path_ + ": malformed VCF/BCF header (expected ## lines and a #CHROM line)");
        n_ = static_cast<size_t>(bcf_hdr_nsamples(h_.header));
        if (n_ == 0) return Status::error(StatusCode::invalid_input, path_ + ": no sample columns: nothing to read");
        h_.record = bcf_init();
        if (h_.record == nullptr) return Status::error(StatusCode::out_of_memory, path_ + ": cannot allocate a record");
        return Status();
    }

    // The header's id of FORMAT field `tag`, or an error naming it.
    Status format_id(const char *tag, int *id) const
    {
        *id = bcf_hdr_id2int(h_.header, BCF_DT_ID, tag);
        if (*id < 0 || !bcf_hdr_idinfo_exists(h_.header, BCF_HL_FMT, *id))
            return Status::error(StatusCode::invalid_input, path_ + ": the header defines no FORMAT/" + tag + " field (expected ##FORMAT=<ID=" + tag + ",...>)");
        return Status();
    }

    size_t samples() const { return n_; }
    const char *sample(size_t i) const { return h_.header->samples[i]; }
    bcf_hdr_t *header() const { return h_.header; }

    // Reads up to the next biallelic (or ALT-less) site, unpacked; *more is
    // false at the end of the file.
    Status next(bool *more)
    {
        for (;;) {
            int ret = 0;
            if (text_) {
                // Text records are checked as the file holds them before
                // htslib parses them: it reads what it cannot parse leniently.
                kstring_t *line = &h_.file->line;
                ret = hts_getline(h_.file, KS_SEP_LINE, line);
                if (ret < -1) return Status::error(StatusCode::io_error, path_ + ": cannot read (damaged compressed data?) after line " + std::to_string(h_.file->lineno));
                if (ret >= 0) {
                    const std::string_view text(line->s, line->l);
                    const std::string fault = vcf_text_record_fault(text, n_);
                    if (!fault.empty()) {
                        const std::string place = vcf_text_record_place(text);
                        const std::string line_no = std::to_string(h_.file->lineno);
                        return Status::error(StatusCode::invalid_input, path_ + (place.empty() ? ", line " + line_no : ", record " + place + " (line " + line_no + ")") +
                                                                            ": malformed record (" + fault + ")");
                    }
                    ret = vcf_parse(line, h_.header, h_.record) < 0 ? -2 : 0;
                }
            } else {
                ret = bcf_read(h_.file, h_.header, h_.record);
            }
            *more = ret != -1;
            if (!*more) return Status();
            bcf1_t *r = h_.record;
            // A contig or tag missing from the header is added by htslib and
            // harmless here (bcftools and plink read such files too).
            const int serious = r->errcode & ~(BCF_ERR_CTG_UNDEF | BCF_ERR_TAG_UNDEF);
            if (ret < -1 || serious != 0) {
                // The text parser reads CHROM and POS first, so a record that
                // fails later still tells where it stood; one that fails
                // before does not, and the last good record is named instead.
                if (r->rid >= 0 && r->rid < h_.header->n[BCF_DT_CTG] && (r->rid != last_rid_ || r->pos != last_pos_))
                    return Status::error(StatusCode::invalid_input, where() + ": malformed record (" + describe_errcode(serious, n_) + ")");
                const std::string after = last_rid_ < 0 ? path_ + ", first record"
                                                        : path_ + ", record after " + bcf_hdr_id2name(h_.header, last_rid_) + ":" + one_based(last_pos_);
                return Status::error(StatusCode::invalid_input, after + ": malformed record (" + describe_errcode(serious, n_) + ")");
            }
            if (bcf_unpack(r, BCF_UN_STR | BCF_UN_FMT) != 0) return Status::error(StatusCode::invalid_input, where() + ": malformed record");
            // A record cut short after CHROM and POS parses without an error
            // code but has no alleles at all.
            if (r->n_allele < 1) return Status::error(StatusCode::invalid_input, where() + ": malformed record (no REF allele)");
            if (r->pos == INT64_MAX) return Status::error(StatusCode::invalid_input, where() + ": POS out of range");
            last_rid_ = r->rid;
            last_pos_ = r->pos;
            if (r->n_allele > 2) {
                multi_++;
                continue;
            }
            if (r->n_allele == 2 && is_symbolic(r->d.allele[1])) {
                symbolic_++;
                continue;
            }
            return Status();
        }
    }

    bcf1_t *record() const { return h_.record; }

    // "FILE, record CHROM:POS" of the current record.
    std::string where() const { return vcf_where(path_, h_.header, h_.record); }

    // The current site as a marker: A1 = ALT ("0" without one), A2 = REF.
    Marker marker() const
    {
        const bcf1_t *r = h_.record;
        Marker m;
        m.chrom = bcf_seqname_safe(h_.header, r);
        m.name = r->d.id;
        m.pos = r->pos + 1;
        m.allele2 = r->d.allele[0];
        m.allele1 = r->n_allele == 2 ? r->d.allele[1] : "0";
        return m;
    }

    // The count of skipped sites for the report, and the error when no site
    // was left.
    void note_skipped(ReadReport *report) const
    {
        if (multi_ + symbolic_ > 0 && report != nullptr)
            report->notes.push_back(path_ + ": skipped " + std::to_string(multi_ + symbolic_) + " sites that are not biallelic (" + std::to_string(multi_) +
                                    " with several ALT alleles, " + std::to_string(symbolic_) + " with a symbolic ALT allele)");
    }
    Status no_site() const
    {
        return Status::error(StatusCode::invalid_input, path_ + ": no biallelic site to read (" + std::to_string(multi_ + symbolic_) + " sites skipped)");
    }

  private:
    std::string path_;
    HtsSession h_;
    size_t n_ = 0;
    bool text_ = false;  // VCF text rather than BCF
    int64_t multi_ = 0, symbolic_ = 0;
    int last_rid_ = -1;
    int64_t last_pos_ = -1;
};

}  // namespace

Status read_vcf(const std::string &path, int threads, GenotypeStore *store, ReadReport *report)
{
    *store = GenotypeStore();
    VcfSites sites(path);
    TARNIX_RETURN_IF_ERROR(sites.open(threads));
    int gt_id = -1;
    TARNIX_RETURN_IF_ERROR(sites.format_id("GT", &gt_id));
    const size_t n = sites.samples();

    GenotypeStore s;
    s.individuals.resize(n);
    for (size_t i = 0; i < n; i++) {
        s.individuals[i].iid = sites.sample(i);
        s.individuals[i].fid = s.individuals[i].iid;
    }

    try {
        PackedRowBuilder rows(n);
        const size_t row_bytes = PackedGenotypes::bytes_per_row(n);
        for (;;) {
            bool more = false;
            TARNIX_RETURN_IF_ERROR(sites.next(&more));
            if (!more) break;
            bcf1_t *r = sites.record();
            uint8_t *row = rows.next_row();
            memset(row, 0, row_bytes);
            const bcf_fmt_t *gt = bcf_get_fmt_id(r, gt_id);
            long bad = -1;
            if (gt == nullptr) {
                memset(row, 0x55, row_bytes);  // no GT at this site: all missing
            } else if (gt->n < 1) {
                return Status::error(StatusCode::invalid_input, sites.where() + ": empty GT field");
            } else if (gt->type == BCF_BT_INT8 && gt->n == 2) {
                bad = decode_int8_diploid_calls(gt->p, n, row);
            } else if (gt->type == BCF_BT_INT8) {
                bad = decode<int8_t>(gt, n, bcf_int8_missing, bcf_int8_vector_end, row);
            } else if (gt->type == BCF_BT_INT16) {
                bad = decode<int16_t>(gt, n, bcf_int16_missing, bcf_int16_vector_end, row);
            } else if (gt->type == BCF_BT_INT32) {
                bad = decode<int32_t>(gt, n, bcf_int32_missing, bcf_int32_vector_end, row);
            } else {
                return Status::error(StatusCode::invalid_input, sites.where() + ": GT is not an integer field");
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
                                     sites.where() + ", sample " + s.individuals[static_cast<size_t>(bad)].iid + ": GT '" + describe_call(gt, bad) +
                                         "' is not a haploid or diploid call of the site's alleles (expected 0, 1, '.' " +
                                         (r->n_allele == 2 ? "with one ALT allele" : "with no ALT allele") + ")");
            s.markers.push_back(sites.marker());
            rows.commit_row();
        }
        sites.note_skipped(report);
        if (s.markers.empty()) return sites.no_site();
        s.genotypes = rows.finish();
    } catch (const std::bad_alloc &) {
        return Status::error(StatusCode::out_of_memory, path + ": not enough memory for the genotypes");
    }
    *store = std::move(s);
    return Status();
}

namespace {

// One sample's values of a likelihood field, as natural logs.
struct SampleValues {
    double ln[3] = {0.0, 0.0, 0.0};
    int count = 0;        // values before the vector end
    bool all_missing = true;
    bool some_missing = false;
    bool non_finite = false;
};

SampleValues pl_values(const int32_t *v, int per_sample)
{
    SampleValues s;
    for (int k = 0; k < per_sample && v[k] != bcf_int32_vector_end; k++) {
        s.count++;
        if (v[k] == bcf_int32_missing) {
            s.some_missing = true;
            continue;
        }
        s.all_missing = false;
        if (k < 3) s.ln[k] = -static_cast<double>(v[k]) / 10.0 * std::log(10.0);
    }
    return s;
}

SampleValues gl_values(const float *v, int per_sample)
{
    SampleValues s;
    for (int k = 0; k < per_sample && !bcf_float_is_vector_end(v[k]); k++) {
        s.count++;
        if (bcf_float_is_missing(v[k])) {
            s.some_missing = true;
            continue;
        }
        s.all_missing = false;
        if (!std::isfinite(v[k])) s.non_finite = true;
        if (k < 3) s.ln[k] = static_cast<double>(v[k]) * std::log(10.0);
    }
    return s;
}

// Owner of the buffer htslib's bcf_get_format_* functions grow.
struct FormatBuffer {
    void *p = nullptr;
    int n = 0;
    ~FormatBuffer() { free(p); }
};

}  // namespace

Status read_vcf_likelihoods(const std::string &path, VcfField field, int threads, GlStore *out, ReadReport *report)
{
    *out = GlStore();
    if (field == VcfField::gt) return Status::error(StatusCode::internal, "GT holds calls, not likelihoods");
    const char *tag = field == VcfField::pl ? "PL" : "GL";
    const int want_type = field == VcfField::pl ? BCF_HT_INT : BCF_HT_REAL;
    VcfSites sites(path);
    TARNIX_RETURN_IF_ERROR(sites.open(threads));
    int id = -1;
    TARNIX_RETURN_IF_ERROR(sites.format_id(tag, &id));
    if (bcf_hdr_id2type(sites.header(), BCF_HL_FMT, id) != static_cast<uint32_t>(want_type))
        return Status::error(StatusCode::invalid_input, path + ": FORMAT/" + tag + " is declared as another type than " +
                                                            (field == VcfField::pl ? "Integer" : "Float"));
    const size_t n = sites.samples();

    std::vector<Individual> individuals(n);
    for (size_t i = 0; i < n; i++) {
        individuals[i].iid = sites.sample(i);
        individuals[i].fid = individuals[i].iid;
    }
    std::vector<Marker> markers;
    std::vector<uint32_t> words;  // the store's rows, as they are read

    FormatBuffer buf;
    try {
        for (;;) {
            bool more = false;
            TARNIX_RETURN_IF_ERROR(sites.next(&more));
            if (!more) break;
            bcf1_t *r = sites.record();
            const int got = field == VcfField::pl ? bcf_get_format_int32(sites.header(), r, tag, &buf.p, &buf.n)
                                                            : bcf_get_format_float(sites.header(), r, tag, &buf.p, &buf.n);
            const size_t base = words.size();
            words.resize(base + n, kGlFlat);  // flat unless the record says otherwise
            markers.push_back(sites.marker());
            if (got == -3) continue;  // the field is absent from this record
            if (got < 0 || static_cast<size_t>(got) % n != 0)
                return Status::error(StatusCode::invalid_input, sites.where() + ": malformed FORMAT/" + tag + " field");
            const int per_sample = static_cast<int>(static_cast<size_t>(got) / n);
            const int expect = r->n_allele == 2 ? 3 : 1;
            for (size_t i = 0; i < n; i++) {
                const SampleValues v = field == VcfField::pl
                                           ? pl_values(static_cast<const int32_t *>(buf.p) + i * static_cast<size_t>(per_sample), per_sample)
                                           : gl_values(static_cast<const float *>(buf.p) + i * static_cast<size_t>(per_sample), per_sample);
                const std::string at = sites.where() + ", sample " + individuals[i].iid + ": " + tag;
                if (v.all_missing) continue;
                if (v.some_missing) return Status::error(StatusCode::invalid_input, at + " is partly missing (expected all values or '.')");
                if (v.non_finite) return Status::error(StatusCode::invalid_input, at + " holds a value that is not a finite number");
                // As logs in the order A1/A1, A1/A2, A2/A2 (ALT/ALT first).
                double ln[3];
                if (v.count == expect && expect == 3) {
                    ln[0] = v.ln[2], ln[1] = v.ln[1], ln[2] = v.ln[0];
                } else if (v.count == 2 && expect == 3) {  // haploid: REF, ALT
                    ln[0] = v.ln[1], ln[1] = -HUGE_VAL, ln[2] = v.ln[0];
                } else if (v.count == 1 && expect == 1) {
                    ln[0] = ln[1] = -HUGE_VAL, ln[2] = 0.0;
                } else {
                    return Status::error(StatusCode::invalid_input,
                                         at + " has " + std::to_string(v.count) + " values; expected " +
                                             (expect == 3 ? "3 at a biallelic site (REF/REF, REF/ALT, ALT/ALT; 2 for a haploid sample)"
                                                          : "1 at a site without ALT"));
                }
                // On the log scale relative to the largest, so that no scale
                // of the values (PL in the thousands) underflows to zeros.
                const double top = std::max({ln[0], ln[1], ln[2]});
                words[base + i] = encode_gl(std::exp(ln[0] - top), std::exp(ln[1] - top), std::exp(ln[2] - top));
            }
        }
        sites.note_skipped(report);
        if (markers.empty()) return sites.no_site();
        *out = GlStore(std::move(individuals), std::move(markers), std::move(words));
    } catch (const std::bad_alloc &) {
        return Status::error(StatusCode::out_of_memory, path + ": not enough memory for the genotype likelihoods");
    }
    return Status();
}

}  // namespace tarnix
