// The EIGENSTRAT text reader: a small set read as PREFIX.geno/.snp/.ind and
// as the .bed/.bim/.fam written byte by byte from the same calls, one case
// per kind of broken input, and ADMIXTURE's `tarnix FILE.geno K` against
// the same data as a .bed.
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_data.h"
#include "genotype_input.h"
#include "harness.h"
#include "input_testutil.h"

using namespace tarnix;

namespace {

// 5 individuals (one padding genotype in a row's second byte) x 4 SNPs.
// A CRLF line, a blank line and a SNP without alleles on purpose.
const char *const kInd =
    "s1 M popA\n"
    "s2 F popA\r\n"
    "s3 U popB\n"
    "\n"
    "s4\tF popB\n"
    "s5 M popC";
const char *const kSnp =
    "rs1 1 0.01 1000 A G\n"
    "rs2 1 0.02 2000 C T\n"
    "rs3 2 0 300 G A\r\n"
    "rs4 X 0.5 40\n";
// Copies of ref per SNP, individuals s1..s5 (9 = missing).
const char *const kGenoRows[4] = {"20199", "11220", "00021", "92102"};

// What the same calls are in a PLINK set: A1 = ref, A2 = alt; the sexes
// M, F, U as the .fam's 1, 2, 0.
const char *const kFam = "s1 s1 0 0 1 -9\ns2 s2 0 0 2 -9\ns3 s3 0 0 0 -9\ns4 s4 0 0 2 -9\ns5 s5 0 0 1 -9\n";
const char *const kBim = "1 rs1 0.01 1000 A G\n1 rs2 0.02 2000 C T\n2 rs3 0 300 G A\nX rs4 0.5 40 1 2\n";

// The .bed code of a copies-of-ref digit, by the PLINK table itself.
uint8_t bed_code(char digit)
{
    switch (digit) {
        case '2': return 0;  // homozygous A1
        case '1': return 2;  // heterozygous
        case '0': return 3;  // homozygous A2
        default: return 1;   // missing
    }
}

std::string geno_text(const char *const *rows, size_t n)
{
    std::string t;
    for (size_t j = 0; j < n; j++) t += std::string(rows[j]) + "\n";
    return t;
}

std::string bed_bytes(const char *const *rows, size_t n_markers, size_t n_individuals)
{
    std::string bed = "\x6c\x1b\x01";
    for (size_t j = 0; j < n_markers; j++)
        for (size_t byte = 0; byte < (n_individuals + 3) / 4; byte++) {
            uint8_t b = 0;
            for (size_t i = byte * 4; i < n_individuals && i < byte * 4 + 4; i++)
                b |= static_cast<uint8_t>(bed_code(rows[j][i]) << (2 * (i % 4)));
            bed += static_cast<char>(b);
        }
    return bed;
}

void write_eigenstrat(const TempDir &d, const std::string &prefix)
{
    d.write(prefix + ".ind", kInd);
    d.write(prefix + ".snp", kSnp);
    d.write(prefix + ".geno", geno_text(kGenoRows, 4));
}

}  // namespace

TEST(EigenstratReader, ReadsAsTheEquivalentBed)
{
    TempDir d;
    write_eigenstrat(d, "e");
    d.write("b.fam", kFam);
    d.write("b.bim", kBim);
    d.write("b.bed", bed_bytes(kGenoRows, 4, 5));
    GenotypeStore es, bed;
    ReadReport report;
    const Status st = read_genotypes({InputFormat::eigenstrat, d.file("e")}, &es, &report);
    ASSERT_TRUE(st.ok()) << st.message();
    ASSERT_TRUE(read_genotypes({InputFormat::bed, d.file("b")}, &bed, nullptr).ok());
    ASSERT_EQ(es.individuals.size(), 5u);
    ASSERT_EQ(es.markers.size(), 4u);
    for (size_t j = 0; j < 4; j++)
        for (size_t i = 0; i < 5; i++)
            EXPECT_EQ(es.genotypes.get(j, i), bed.genotypes.get(j, i)) << "SNP " << j << ", individual " << i;
    EXPECT_EQ(es.individuals, bed.individuals);
    EXPECT_EQ(es.markers, bed.markers);
    // Padding bits included: the engine sees the same bytes.
    EXPECT_TRUE(es == bed);
}

TEST(EigenstratReader, BrokenInputNamesFileAndLine)
{
    const std::string geno = geno_text(kGenoRows, 4);
    const struct {
        const char *name;
        std::vector<std::pair<std::string, std::string>> files;  // replaced files; an empty content removes the file
        std::vector<std::string> expect;
    } cases[] = {
        {"short line", {{"e.geno", "20199\n1122\n00021\n92102\n"}}, {"e.geno, line 2", "4 genotypes, the .ind has 5"}},
        {"bad character", {{"e.geno", "20199\n11220\n00A21\n92102\n"}}, {"e.geno, line 3", "character 3 is 'A'"}},
        {"more .geno lines", {{"e.geno", geno + "22222\n"}}, {"e.geno, line 5", "more SNP lines than the 4 of"}},
        {"fewer .geno lines", {{"e.geno", "20199\n11220\n00021\n"}}, {"e.snp, line 4", "has no line in", "e.geno"}},
        {"missing .snp", {{"e.snp", ""}}, {"e.snp", "cannot open"}},
        {".snp with 5 fields", {{"e.snp", "rs1 1 0 1 A\n"}}, {"e.snp, line 1", "found 5"}},
        {".snp position", {{"e.snp", "rs1 1 0 1 A G\nrs2 1 0 2.5 A G\n"}}, {"e.snp, line 2", "'2.5'"}},
        {".ind as a .fam", {{"e.ind", kFam}}, {"e.ind, line 1", "found 6"}},
        {".ind sex E", {{"e.ind", "s1 M popA\ns2 E popA\n"}}, {"e.ind, line 2", "sex 'E' is none of M, F, U"}},
        {".ind population as sex", {{"e.ind", "s1 CEU M\n"}}, {"e.ind, line 1", "sex 'CEU'"}},
    };
    for (const auto &c : cases) {
        TempDir d;
        write_eigenstrat(d, "e");
        for (const auto &[name, content] : c.files) {
            if (content.empty())
                ASSERT_EQ(unlink(d.file(name).c_str()), 0) << c.name;
            else
                d.write(name, content);
        }
        GenotypeStore s;
        const Status st = read_genotypes({InputFormat::eigenstrat, d.file("e")}, &s, nullptr);
        EXPECT_FALSE(st.ok()) << c.name;
        EXPECT_THAT(st.message(), HasAll(c.expect)) << c.name;
        EXPECT_TRUE(s.empty()) << c.name;
    }
}

// ADMIXTURE's `admixture FILE.geno K` runs as the .bed of the same calls.
TEST(EigenstratReader, AdmixtureFormMatchesTheBed)
{
    TempDir d;
    SimSettings s;
    s.individuals = 30;
    s.markers = 200;
    s.populations = 2;
    s.missing = 0.02;
    s.seed = 5;
    SimTruth truth;
    const GenotypeStore store = sim_store(s, &truth);
    write_bed(store, d.file("sim"));
    std::string ind, snp, geno;
    for (const Individual &i : store.individuals) ind += i.iid + " U pop\n";
    for (const Marker &m : store.markers) snp += m.name + " " + m.chrom + " 0 " + std::to_string(m.pos) + "\n";
    const char digit[4] = {'2', '9', '1', '0'};  // by .bed code
    for (size_t j = 0; j < store.markers.size(); j++) {
        for (size_t i = 0; i < store.individuals.size(); i++) geno += digit[store.genotypes.get(j, i)];
        geno += "\n";
    }
    d.write("es.ind", ind);
    d.write("es.snp", snp);
    d.write("es.geno", geno);
    const RunResult bed = run_tarnix(d, {"--bfile", "sim", "--K", "2", "--max-iter", "3"});
    ASSERT_EQ(bed.status, 0) << bed.err;
    const RunResult es = run_tarnix(d, {"es.geno", "2", "--max-iter", "3"});
    ASSERT_EQ(es.status, 0) << es.err;
    EXPECT_EQ(d.read("es.2.Q"), d.read("sim.2.Q"));
    EXPECT_EQ(d.read("es.2.P"), d.read("sim.2.P"));
}
