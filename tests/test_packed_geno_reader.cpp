// EIGENSOFT's packed .geno under --eigenstrat: HapMap 3 converted by
// convertf into each format it writes, read as the .bed it came from, and
// one case per kind of broken packed file on a small set whose five
// individuals leave padding in each row.
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "external_tools.h"
#include "genotype_input.h"
#include "harness.h"
#include "input_testutil.h"

using namespace tarnix;

namespace {

const char *const kInd = "s1 M popA\ns2 F popA\ns3 U popB\ns4 F popB\ns5 M popC\n";
const char *const kSnp = "rs1 1 0.01 1000 A G\nrs2 1 0.02 2000 C T\nrs3 2 0 300 G A\nrs4 X 0.5 40 T C\n";
// Copies of ref per SNP, individuals s1..s5 (9 = missing).
const char *const kGenoRows[4] = {"20199", "11220", "00021", "92102"};

// A packed file by the layout: records of max(48, ceil(n/4)) bytes, the
// header first, each genotype in two bits from the high end (3 = missing).
std::string packed(const char *magic, bool by_snp, const std::string &header_counts)
{
    const size_t n_ind = 5, n_snp = 4;
    const size_t per = by_snp ? n_ind : n_snp, records = by_snp ? n_snp : n_ind;
    const size_t rec = std::max<size_t>(48, (per + 3) / 4);
    std::string out = std::string(magic) + " " + header_counts + " 1a2b3c4d 5e6f";
    out.resize(rec, '\0');
    for (size_t r = 0; r < records; r++) {
        std::string record(rec, '\0');
        for (size_t k = 0; k < per; k++) {
            const char c = by_snp ? kGenoRows[r][k] : kGenoRows[k][r];
            const unsigned v = c == '9' ? 3 : static_cast<unsigned>(c - '0');
            record[k / 4] = static_cast<char>(record[k / 4] | (v << (6 - 2 * (k % 4))));
        }
        out += record;
    }
    return out;
}

std::string geno_text()
{
    std::string t;
    for (const char *row : kGenoRows) t += std::string(row) + "\n";
    return t;
}

GenotypeStore read_es(const TempDir &d, const std::string &prefix)
{
    GenotypeStore s;
    const Status st = read_genotypes({InputFormat::eigenstrat, d.file(prefix)}, &s, nullptr);
    EXPECT_TRUE(st.ok()) << prefix << ": " << st.message();
    return s;
}

// convertf's PACKEDANCESTRYMAP records transposed into TGENO's, one record
// an individual (Debian's convertf does not write TGENO).
std::string transpose_to_tgeno(const std::string &geno, size_t n_ind, size_t n_snp)
{
    const size_t rec_in = std::max<size_t>(48, (n_ind + 3) / 4), rec_out = std::max<size_t>(48, (n_snp + 3) / 4);
    std::string header = geno.substr(0, rec_in);
    header = "T" + header.substr(0, header.find('\0'));
    header.resize(rec_out, '\0');
    std::string out = header;
    for (size_t i = 0; i < n_ind; i++) {
        std::string record(rec_out, '\0');
        for (size_t j = 0; j < n_snp; j++) {
            const unsigned v = (static_cast<unsigned char>(geno[rec_in * (j + 1) + i / 4]) >> (6 - 2 * (i % 4))) & 3;
            record[j / 4] = static_cast<char>(record[j / 4] | (v << (6 - 2 * (j % 4))));
        }
        out += record;
    }
    return out;
}

}  // namespace

// The packed layouts (a row's padding included) read as the text of the
// same calls.
TEST(PackedGenoReader, BothLayoutsReadAsTheText)
{
    TempDir d;
    for (const char *p : {"t", "g", "tg"}) {
        d.write(std::string(p) + ".ind", kInd);
        d.write(std::string(p) + ".snp", kSnp);
    }
    d.write("t.geno", geno_text());
    d.write("g.geno", packed("GENO", true, "5 4"));
    d.write("tg.geno", packed("TGENO", false, "5 4"));
    const GenotypeStore text = read_es(d, "t"), by_snp = read_es(d, "g"), by_ind = read_es(d, "tg");
    ASSERT_EQ(text.markers.size(), 4u);
    EXPECT_TRUE(by_snp == text);
    EXPECT_TRUE(by_ind == text);
}

// convertf's outputs of one HapMap 3 subset, in each format it writes that
// --eigenstrat reads, give the .bed's store bytes and its .Q and .P.
TEST(PackedGenoReader, ConvertfOutputsMatchTheBed)
{
    TempDir d;
    const std::string hapmap = std::string(TARNIX_SOURCE_DIR) + "/data/hapmap3/hapmap3";
    // Polymorphic SNPs only: convertf takes a monomorphic SNP's ref from
    // its own allele names, which turns P around for that row. 322
    // individuals: rows end in a padded byte.
    const RunResult made = run_tool(d, "plink1.9", {"--bfile", hapmap, "--thin-count", "500", "--seed", "3", "--maf",
                                                    "0.01", "--thin-indiv-count", "322", "--make-bed", "--out", "b"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    for (const char *format : {"EIGENSTRAT", "PACKEDANCESTRYMAP"}) {
        const std::string out = std::string("c_") + format;
        d.write(out + ".par", "genotypename: b.bed\nsnpname: b.bim\nindivname: b.fam\noutputformat: " +
                                  std::string(format) + "\ngenotypeoutname: " + out + ".geno\nsnpoutname: " + out +
                                  ".snp\nindivoutname: " + out + ".ind\nfamilynames: NO\n");
        const RunResult r = run_tool(d, "convertf", {"-p", out + ".par"});
        ASSERT_EQ(r.status, 0) << format << ": " << r.out << r.err;
    }
    EXPECT_EQ(d.read("c_PACKEDANCESTRYMAP.geno").substr(0, 5), "GENO ");
    GenotypeStore bed;
    ASSERT_TRUE(read_genotypes({InputFormat::bed, d.file("b")}, &bed, nullptr).ok());
    ASSERT_EQ(bed.individuals.size(), 322u);
    const size_t n_snp = bed.markers.size();
    ASSERT_GT(n_snp, 400u);
    d.write("c_TGENO.geno", transpose_to_tgeno(d.read("c_PACKEDANCESTRYMAP.geno"), 322, n_snp));
    d.write("c_TGENO.snp", d.read("c_PACKEDANCESTRYMAP.snp"));
    d.write("c_TGENO.ind", d.read("c_PACKEDANCESTRYMAP.ind"));
    const RunResult want = run_tarnix(d, {"--bfile", "b", "--K", "3", "--max-iter", "4"});
    ASSERT_EQ(want.status, 0) << want.err;
    for (const char *format : {"EIGENSTRAT", "PACKEDANCESTRYMAP", "TGENO"}) {
        const std::string prefix = std::string("c_") + format;
        const GenotypeStore s = read_es(d, prefix);
        // The .ind keeps only the IID and convertf writes its own genetic
        // positions: the calls and the names compared.
        ASSERT_EQ(s.individuals.size(), bed.individuals.size()) << format;
        for (size_t i = 0; i < s.individuals.size(); i++)
            EXPECT_EQ(s.individuals[i].iid, bed.individuals[i].iid) << format;
        EXPECT_TRUE(s.genotypes == bed.genotypes) << format;
        const RunResult got = run_tarnix(d, {"--eigenstrat", prefix, "--K", "3", "--max-iter", "4"});
        ASSERT_EQ(got.status, 0) << format << ": " << got.err;
        EXPECT_EQ(d.read(prefix + ".3.Q"), d.read("b.3.Q")) << format;
        EXPECT_EQ(d.read(prefix + ".3.P"), d.read("b.3.P")) << format;
    }
}

TEST(PackedGenoReader, BrokenFilesNameFileAndRecord)
{
    const std::string g = packed("GENO", true, "5 4"), tg = packed("TGENO", false, "5 4");
    const struct {
        const char *name;
        std::string geno;
        std::vector<std::string> expect;
    } cases[] = {
        {"truncated in SNP 3", g.substr(0, 48 * 3 + 10), {"e.geno: truncated", "SNP 3 of 4 is incomplete"}},
        {"header only part", g.substr(0, 20), {"e.geno: truncated", "SNP 1 of 4"}},
        {"TGENO truncated", tg.substr(0, 48 * 5), {"e.geno: truncated", "individual 5 of 5 is incomplete"}},
        {"bytes after the records", g + std::string(48, '\0'), {"e.geno: 48 bytes after the last of its 4 records"}},
        {"header of 4 fields", "GENO 5 4 1a2b" + std::string(9, '\0') + g.substr(22), {"e.geno: header: expected 5 fields", "found 4"}},
        {"count not a number", "GENO x 4 1a2b3c4d 5e6f" + g.substr(22), {"e.geno: header", "count 'x'"}},
        {"hash not hexadecimal", "GENO 5 4 1a2z3c4d 5e6f" + g.substr(22), {"e.geno: header", "'1a2z3c4d'"}},
        {"individual count", packed("GENO", true, "6 4"), {"e.geno: header", "counts 6 individuals, ", "e.ind has 5"}},
        {"SNP count", packed("TGENO", false, "5 3"), {"e.geno: header", "counts 3 SNPs, ", "e.snp has 4"}},
    };
    for (const auto &c : cases) {
        TempDir d;
        d.write("e.ind", kInd);
        d.write("e.snp", kSnp);
        d.write("e.geno", c.geno);
        GenotypeStore s;
        const Status st = read_genotypes({InputFormat::eigenstrat, d.file("e")}, &s, nullptr);
        EXPECT_EQ(st.code(), StatusCode::invalid_input) << c.name;
        EXPECT_THAT(st.message(), HasAll(c.expect)) << c.name;
        EXPECT_TRUE(s.empty()) << c.name;
    }
}
