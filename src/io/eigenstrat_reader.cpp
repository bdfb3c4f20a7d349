/*
 * Loads the three files in a fixed order: .ind gives the number of individuals and .snp the number
 * of markers, and these two sizes shape the genotype matrix and check the .geno read last. Text
 * genotypes are packed four to a byte through a lookup table, while a packed header sends the
 * whole content to read_packed_geno() instead. All of it is built in a local store that is moved
 * to the caller's once the three reads have succeeded, so an error in any of them leaves the
 * caller's store empty.
 */
#include "eigenstrat_reader.h"

#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

#include "packed_geno_reader.h"
#include "text_fields.h"

namespace tarnix {

namespace {

Status read_ind(const std::string &path, std::vector<Individual> *out)
{
    WholeFile file;
    TARNIX_RETURN_IF_ERROR(read_whole_file(path, &file));
    LineCursor lines(file.text());
    std::vector<std::string_view> f;
    std::string_view line;
    while (lines.next(&line)) {
        if (is_blank(line)) continue;
        split_fields(line, &f);
        // Exactly three, so that a .fam or a .snp given in its place is caught.
        if (f.size() != 3)
            return line_error(path, lines.line_number(),
                              "expected 3 fields (ID sex population), found " + std::to_string(f.size()));
        // EIGENSOFT writes exactly these three; anything else (a population
        // name, E) is a column out of place, and --haploid reads the sexes.
        const std::string_view sex = f[1];
        if (sex != "M" && sex != "F" && sex != "U")
            return line_error(path, lines.line_number(),
                              "sex '" + std::string(sex) + "' is none of M, F, U (the second field of ID sex population)");
        Individual ind;
        // The one ID serves as both names; father, mother and phenotype stay as Individual
        // constructs them.
        ind.fid = ind.iid = std::string(f[0]);
        ind.sex = sex == "M" ? "1" : sex == "F" ? "2" : "0";
        out->push_back(std::move(ind));
    }
    if (out->empty()) return Status::error(StatusCode::invalid_input, path + ": no individual (the file has no line)");
    return Status();
}

// Fills two parallel vectors: (*line_of)[j] is the file line of marker j, which is no longer j + 1
// once a blank line has been skipped. Both are appended to, not cleared, so they must come in
// empty.
Status read_snp(const std::string &path, std::vector<Marker> *out, std::vector<int64_t> *line_of)
{
    WholeFile file;
    TARNIX_RETURN_IF_ERROR(read_whole_file(path, &file));
    out->reserve(count_lines(file.text()));
    LineCursor lines(file.text());
    std::vector<std::string_view> f;
    std::string_view line;
    while (lines.next(&line)) {
        if (is_blank(line)) continue;
        split_fields(line, &f);
        const int64_t n = lines.line_number();
        // Five fields would be one allele without the other; refusing them means f[4] and f[5] are
        // read below only when both exist.
        if (f.size() != 4 && f.size() != 6)
            return line_error(path, n,
                              "expected 4 or 6 fields (ID chromosome genetic_position physical_position [ref alt]), "
                              "found " + std::to_string(f.size()));
        Marker m;
        m.name = std::string(f[0]);
        m.chrom = std::string(f[1]);
        if (!parse_double(f[2], &m.cm))
            return line_error(path, n, "genetic position '" + std::string(f[2]) + "' is not a number");
        if (!parse_int64(f[3], &m.pos))
            return line_error(path, n, "physical position '" + std::string(f[3]) + "' is not a whole number");
        m.allele1 = f.size() == 6 ? std::string(f[4]) : "1";
        m.allele2 = f.size() == 6 ? std::string(f[5]) : "2";
        out->push_back(std::move(m));
        line_of->push_back(n);
    }
    if (out->empty()) return Status::error(StatusCode::invalid_input, path + ": no SNP (the file has no line)");
    return Status();
}

// A .geno character as a two-bit code, or 0xFF for anything else. The digit
// counts ref, which is A1: two copies are the homozygous-A1 code.
struct CharCodes {
    // One entry for every value of an unsigned char, so any byte of the file is a valid index.
    uint8_t code[256];
    CharCodes()
    {
        // The genotype codes need only the low two bits, so 0xFF is the one entry with higher bits
        // set; pack_row() relies on this to notice a bad character.
        for (uint8_t &c : code) c = 0xFF;
        code[static_cast<unsigned char>('0')] = kHomSecond;
        code[static_cast<unsigned char>('1')] = kHet;
        code[static_cast<unsigned char>('2')] = kHomFirst;
        code[static_cast<unsigned char>('9')] = kMissing;
    }
};

// Packs one .geno line into `row`; the line has exactly n characters.
// Returns the position of the first character that is not a genotype, or
// n when there is none.
size_t pack_row(std::string_view line, size_t n, uint8_t *row)
{
    static const CharCodes table;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(line.data());
    // Gathers the bits of every code in the row, so the loop needs no branch per character and one
    // test at the end covers the whole line.
    uint8_t bad = 0;
    size_t i = 0;
    for (size_t byte = 0; i < n; byte++) {
        uint8_t b = 0;
        for (int k = 0; k < 4 && i < n; k++, i++) {
            const uint8_t c = table.code[s[i]];
            bad |= c;
            // The first individual takes the lowest bits: individual 5 goes to byte 1, bits 2 and
            // 3. The mask keeps a 0xFF from spilling over its neighbours.
            b |= static_cast<uint8_t>((c & 3) << (2 * k));
        }
        // When n is not a multiple of four the last byte keeps zeros in its unused high bits, as b
        // starts at 0.
        row[byte] = b;
    }
    // Only a row with a bad character pays for the second pass, which finds its position for the
    // message.
    if ((bad & 0xFC) == 0) return n;
    for (i = 0; i < n && table.code[s[i]] != 0xFF; i++) {}
    return i;
}

Status read_geno(const std::string &path, const std::string &ind_path, const std::string &snp_path,
                 const std::vector<int64_t> &snp_line, size_t n_individuals, PackedGenotypes *g)
{
    WholeFile file;
    TARNIX_RETURN_IF_ERROR(read_whole_file(path, &file));
    const std::string_view text = file.text();
    // The packed kinds share the prefix and the .snp/.ind; their first bytes
    // tell them from the text, whose first character is a genotype digit.
    const PackedGenoLayout layout = packed_geno_layout(text.substr(0, 6));
    if (layout != PackedGenoLayout::none)
        return read_packed_geno(text, layout, path, ind_path, snp_path, n_individuals, snp_line.size(), g);
    // Entries of snp_line stand for markers, so its size is the number of rows the .geno must
    // supply.
    const size_t M = snp_line.size();
    try {
        *g = PackedGenotypes(n_individuals, M);
    } catch (const std::bad_alloc &) {
        return Status::error(StatusCode::out_of_memory, path + ": not enough memory for the genotypes");
    }
    LineCursor lines(text);
    std::string_view line;
    // Counts the genotype lines accepted so far, which is also the next row to fill; blank lines
    // do not advance it.
    size_t j = 0;
    while (lines.next(&line)) {
        if (is_blank(line)) continue;
        const int64_t n = lines.line_number();
        // Tested before the row is touched, since row M would lie past the end of the matrix.
        if (j == M)
            return line_error(path, n,
                              "more SNP lines than the " + std::to_string(M) + " of " + snp_path);
        // pack_row() reads n characters without looking at the line's length, so this must come
        // first.
        if (line.size() != n_individuals)
            return line_error(path, n,
                              std::to_string(line.size()) + " genotypes, the .ind has " +
                                  std::to_string(n_individuals) + " individuals");
        const size_t bad = pack_row(line, n_individuals, g->row(j));
        if (bad < n_individuals)
            return line_error(path, n,
                              "character " + std::to_string(bad + 1) + " is '" + std::string(1, line[bad]) +
                                  "'; a genotype is 0, 1, 2 (copies of the reference allele) or 9 (missing)");
        j++;
    }
    // Points at the first SNP left without genotypes, in the .snp: with 10 SNPs and 7 genotype
    // lines, j is 7 and the error gives the line of SNP 8.
    if (j < M)
        return line_error(snp_path, snp_line[j],
                          "SNP " + std::to_string(j + 1) + " has no line in " + path + ", which has " +
                              std::to_string(j) + " SNP lines");
    return Status();
}

}  // namespace

Status read_eigenstrat(const std::string &prefix, GenotypeStore *store)
{
    *store = GenotypeStore();
    GenotypeStore s;
    std::vector<int64_t> snp_line;
    const std::string geno = prefix + ".geno", snp = prefix + ".snp", ind = prefix + ".ind";
    TARNIX_RETURN_IF_ERROR(read_ind(ind, &s.individuals));
    TARNIX_RETURN_IF_ERROR(read_snp(snp, &s.markers, &snp_line));
    TARNIX_RETURN_IF_ERROR(read_geno(geno, ind, snp, snp_line, s.individuals.size(), &s.genotypes));
    *store = std::move(s);
    return Status();
}

}  // namespace tarnix
