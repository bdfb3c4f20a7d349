/*
 * Decodes a packed .geno held in memory into the genotype store, which has one row per marker.
 * packed_geno_layout() tells from the first bytes whether records are markers or individuals, and
 * read_packed_geno() takes that answer, checks the header against the counts of the individual and
 * marker lists, checks the exact length, and only then allocates and fills the store. Marker
 * records are translated a byte at a time through a table; individual records are transposed one
 * genotype at a time.
 */
#include "packed_geno_reader.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "text_fields.h"

namespace tarnix {

namespace {

const char *layout_magic(PackedGenoLayout layout) { return layout == PackedGenoLayout::by_snp ? "GENO" : "TGENO"; }

// Four genotypes fit in a byte, rounded up, but a record has at least 48 bytes: 100 genotypes need
// 25 bytes and take 48, while 201 take 51. The header occupies one record of the same size.
size_t record_size(size_t genotypes_per_record) { return std::max<size_t>(48, (genotypes_per_record + 3) / 4); }

// A packed value (copies of the reference allele, A1; 3 missing) as the
// store's code.
uint8_t code_of(unsigned v)
{
    // Indexed by the number of A1 copies, so 0 gives kHomSecond and 2 gives kHomFirst. The mask
    // lets callers pass a shifted byte without clearing its upper bits.
    static const uint8_t codes[4] = {kHomSecond, kHet, kHomFirst, kMissing};
    return codes[v & 3];
}

// One packed byte (first genotype in the high bits) as the store's byte
// (first genotype in the low bits), for the by-SNP layout whose records
// are the store's rows in another bit order.
struct ByteCodes {
    uint8_t store[256];
    ByteCodes()
    {
        for (unsigned b = 0; b < 256; b++) {
            unsigned s = 0;
            // Genotype k moves from bits 6 - 2k to bits 2k and is recoded on the way. For 0x1B,
            // which holds 0, 1, 2, 3 from the top, kHomSecond lands in the lowest two bits and
            // kMissing in the highest.
            for (unsigned k = 0; k < 4; k++) s |= static_cast<unsigned>(code_of(b >> (6 - 2 * k))) << (2 * k);
            store[b] = static_cast<uint8_t>(s);
        }
    }
};

// Checks the form only and keeps no value; 16 digits are the most a 64-bit number needs.
bool parse_hex(std::string_view s)
{
    if (s.empty() || s.size() > 16) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

Status header_error(const std::string &path, const std::string &what)
{
    return Status::error(StatusCode::invalid_input, path + ": header: " + what);
}

}  // namespace

// Input that ends right after the magic still matches, and so does one followed by a space or a
// zero byte.
PackedGenoLayout packed_geno_layout(std::string_view first_bytes)
{
    // The magic is a whole field: "GENOTYPES..." is not a header.
    auto starts = [&](std::string_view magic) {
        return first_bytes.substr(0, magic.size()) == magic &&
               (first_bytes.size() == magic.size() || first_bytes[magic.size()] == ' ' ||
                first_bytes[magic.size()] == '\0');
    };
    if (starts("GENO")) return PackedGenoLayout::by_snp;
    if (starts("TGENO")) return PackedGenoLayout::by_individual;
    return PackedGenoLayout::none;
}

// Any layout other than by_snp is read as by_individual, so the caller must have ruled out none
// beforehand. *g is assigned only after the header and length checks have passed.
Status read_packed_geno(std::string_view bytes, PackedGenoLayout layout, const std::string &path,
                        const std::string &ind_path, const std::string &snp_path, size_t n_individuals,
                        size_t n_markers, PackedGenotypes *g)
{
    const bool by_snp = layout == PackedGenoLayout::by_snp;
    const size_t per_record = by_snp ? n_individuals : n_markers;
    const size_t n_records = by_snp ? n_markers : n_individuals;
    const size_t rec = record_size(per_record);
    // The header is the text before the first zero byte of the first record.
    const std::string_view first = bytes.substr(0, rec);
    // Without a zero byte find() gives npos, and the minimum then takes the whole record as header
    // text.
    const std::string_view header = first.substr(0, std::min(first.size(), first.find('\0')));
    std::vector<std::string_view> f;
    split_fields(header, &f);
    if (f.size() != 5)
        return header_error(path, "expected 5 fields (" + std::string(layout_magic(layout)) +
                                      " individuals SNPs individual_hash SNP_hash), found " + std::to_string(f.size()));
    int64_t h_ind = 0, h_snp = 0;
    if (!parse_int64(f[1], &h_ind) || h_ind < 0)
        return header_error(path, "individual count '" + std::string(f[1]) + "' is not a whole number");
    if (!parse_int64(f[2], &h_snp) || h_snp < 0)
        return header_error(path, "SNP count '" + std::string(f[2]) + "' is not a whole number");
    if (!parse_hex(f[3]) || !parse_hex(f[4]))
        return header_error(path, "hashes '" + std::string(f[3]) + "' and '" + std::string(f[4]) +
                                      "' are not both hexadecimal numbers");
    // Negative counts were refused above, so the cast to unsigned keeps the value.
    if (static_cast<uint64_t>(h_ind) != n_individuals)
        return header_error(path, "it counts " + std::to_string(h_ind) + " individuals, " + ind_path + " has " +
                                      std::to_string(n_individuals));
    if (static_cast<uint64_t>(h_snp) != n_markers)
        return header_error(path, "it counts " + std::to_string(h_snp) + " SNPs, " + snp_path + " has " +
                                      std::to_string(n_markers));
    const char *record_name = by_snp ? "SNP " : "individual ";
    if (bytes.size() < rec * (n_records + 1)) {
        // The header record is subtracted to count whole data records. With 48-byte records and
        // 130 bytes, 130 / 48 - 1 = 1 is complete, so the message names record 2.
        const size_t complete = bytes.size() < rec ? 0 : bytes.size() / rec - 1;
        return Status::error(StatusCode::invalid_input,
                             path + ": truncated: " + std::to_string(bytes.size()) + " bytes, " + record_name +
                                 std::to_string(complete + 1) + " of " + std::to_string(n_records) +
                                 " is incomplete (records of " + std::to_string(rec) + " bytes after the header)");
    }
    if (bytes.size() > rec * (n_records + 1))
        return Status::error(StatusCode::invalid_input,
                             path + ": " + std::to_string(bytes.size() - rec * (n_records + 1)) +
                                 " bytes after the last of its " + std::to_string(n_records) + " records of " +
                                 std::to_string(rec) + " bytes");
    try {
        *g = PackedGenotypes(n_individuals, n_markers);
    } catch (const std::bad_alloc &) {
        return Status::error(StatusCode::out_of_memory, path + ": not enough memory for the genotypes");
    }
    const unsigned char *data = reinterpret_cast<const unsigned char *>(bytes.data()) + rec;
    if (by_snp) {
        static const ByteCodes table;
        // Can be less than rec because of the 48-byte minimum; the rest of each record is skipped.
        const size_t row_bytes = PackedGenotypes::bytes_per_row(n_individuals);
        // The store keeps padding bits zero, as the .bed route does.
        const unsigned tail = static_cast<unsigned>(n_individuals % 4);
        // With 10 individuals the last byte holds 2 genotypes, so the mask is 0x0F and the upper
        // four bits are cleared.
        const uint8_t tail_mask = tail == 0 ? 0xFF : static_cast<uint8_t>((1u << (2 * tail)) - 1);
        for (size_t j = 0; j < n_markers; j++) {
            const unsigned char *in = data + j * rec;
            uint8_t *out = g->row(j);
            for (size_t b = 0; b < row_bytes; b++) out[b] = table.store[in[b]];
            // With no individuals there is no last byte to mask.
            if (row_bytes > 0) out[row_bytes - 1] &= tail_mask;
        }
    } else {
        for (size_t i = 0; i < n_individuals; i++) {
            const unsigned char *in = data + i * rec;
            // Marker 5 is in byte 1 at shift 4, the second pair of bits from the top. Rows and
            // columns swap here: the file's record i becomes column i of the store.
            for (size_t j = 0; j < n_markers; j++) g->set(j, i, code_of(in[j >> 2] >> (6 - 2 * (j & 3))));
        }
    }
    return Status();
}

}  // namespace tarnix
