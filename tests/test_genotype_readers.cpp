// Every reader gives the same store for the same genotypes: one data set
// written as PED and converted by plink1.9, plink2 and bcftools, read back
// from each format. Then what only VCF has (skipped sites, haploid and
// half-missing calls) and the malformed inputs of the text formats.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "external_tools.h"
#include "geno_fixture.h"
#include "genotype_input.h"
#include "harness.h"
#include "input_testutil.h"
#include "simulate.h"

using namespace tarnix;

namespace {

// Converts the fixture data set once for the whole suite, since that runs external programs, and
// lets each test read the results from the shared directory. The state is static because gtest
// builds a new fixture object for every test.
class ConvertedSet : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // The directory has to exist before make_geno_fixture fills it. No assertion is made here;
        // the returned text is kept and judged in SetUp.
        dir_ = new TempDir();
        error_ = new std::string(make_geno_fixture(*dir_));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        delete error_;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so a failed conversion shows up
    // once with its own message and not as a string of misleading read errors.
    void SetUp() override { ASSERT_EQ(*error_, "") << "the fixture could not be converted"; }

    // Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a store. After a failed read the caller therefore goes on with
    // whatever the store holds, and its own checks run on that.
    static GenotypeStore read(InputFormat f, const std::string &name, ReadReport *report = nullptr)
    {
        GenotypeStore s;
        ReadReport r;
        // Without a caller's report the notes go to the local one and are dropped.
        Status st = read_genotypes({f, dir_->file(name)}, &s, report != nullptr ? report : &r);
        EXPECT_TRUE(st.ok()) << name << ": " << st.message();
        return s;
    }

    static TempDir *dir_;
    // Empty when the conversion succeeded, otherwise the reason it failed.
    static std::string *error_;
};

// Both pointers are null until SetUpTestSuite runs, so read() must not be called from outside a
// test of this suite.
TempDir *ConvertedSet::dir_ = nullptr;
std::string *ConvertedSet::error_ = nullptr;

// Returns the first mismatch as text, or "" when the stores are equal. Comparing that text with ""
// makes a failing test print the place of the mismatch, where a plain == would only say that the
// stores differ.
std::string first_difference(const GenotypeStore &a, const GenotypeStore &b)
{
    // Both counts are compared before the loops that rely on them, because the loops run to a's
    // sizes and index b with the same numbers.
    if (a.individuals.size() != b.individuals.size()) return "individual counts differ";
    for (size_t i = 0; i < a.individuals.size(); i++)
        if (!(a.individuals[i] == b.individuals[i])) return "individual " + std::to_string(i) + ": " + a.individuals[i].iid + " vs " + b.individuals[i].iid;
    if (a.markers.size() != b.markers.size()) return "marker counts differ";
    for (size_t m = 0; m < a.markers.size(); m++) {
        // The marker's fields come before its calls because the genotype codes are relative to
        // allele1 and allele2. A reader that swapped the two alleles is then reported as such, and
        // not as a wrong genotype.
        const Marker &x = a.markers[m], &y = b.markers[m];
        if (!(x == y))
            return "marker " + std::to_string(m) + ": " + x.chrom + " " + x.name + " " + std::to_string(x.pos) + " " + x.allele1 + "/" + x.allele2 + " vs " +
                   y.chrom + " " + y.name + " " + std::to_string(y.pos) + " " + y.allele1 + "/" + y.allele2;
        for (size_t i = 0; i < a.individuals.size(); i++)
            if (a.genotypes.get(m, i) != b.genotypes.get(m, i)) return "genotype of marker " + std::to_string(m) + ", individual " + std::to_string(i);
    }
    // Reached when every call read through get() agrees, so a difference here lies in bits that
    // get() does not show, such as the unused end of a row's last byte.
    if (!(a.genotypes == b.genotypes)) return "packed bytes (padding?)";
    return "";
}

}  // namespace

TEST_F(ConvertedSet, EveryFormatGivesTheSameStoreAsPlinksBed)
{
    // The .bed is the reference for all the other formats. Since each is compared with the same
    // store, agreement with it also means that they agree with one another.
    const GenotypeStore bed = read(InputFormat::bed, "fxb");
    ASSERT_EQ(bed.individuals.size(), size_t{kFixtureIndividuals});
    // An ASSERT, so that a wrong count ends the test before fixed markers are looked up by index.
    ASSERT_EQ(bed.markers.size(), size_t{kFixtureMarkers});
    // The traits the fixture promises, as plink1.9 wrote them.
    EXPECT_EQ(bed.markers[7].allele1, "0");
    EXPECT_EQ(bed.markers[11].allele2, "A");  // tie: the allele met first is A2
    EXPECT_EQ(bed.markers[12].allele2, "G");

    const struct {
        InputFormat format;
        // A full file name for VCF and BCF, but a bare prefix for PED and BED, whose data is
        // spread over several files.
        const char *name;
    } inputs[] = {
        {InputFormat::ped, "fx"},         {InputFormat::vcf, "fx.vcf"}, {InputFormat::vcf, "fxz.vcf.gz"},
        {InputFormat::vcf, "fx.bcf"},     {InputFormat::bed, "fxv"},
    };
    for (const auto &in : inputs) {
        SCOPED_TRACE(in.name);
        // A failure here or in the comparison is not fatal, so the remaining formats are still
        // tried.
        const GenotypeStore s = read(in.format, in.name);
        EXPECT_EQ(first_difference(s, bed), "");
    }
}

TEST(VcfReader, CallsSkippedSitesAndAllelesWithoutAlt)
{
    TempDir d;
    // Seven records of which three are dropped: position 20 for its two ALT alleles, 30 for <DEL>
    // and 35 for '*'. Positions 10, 40, 50 and 60 become markers 0 to 3, so the indices below
    // count kept sites, not lines.
    d.write("a.vcf",
            "##fileformat=VCFv4.2\n"
            "##contig=<ID=chr1>\n"
            "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
            "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tx\ty\tz\n"
            "chr1\t10\tr1\tA\tG\t.\t.\t.\tGT\t0/0\t0|1\t1/1\n"
            "chr1\t20\tr2\tA\tG,T\t.\t.\t.\tGT\t0/0\t0|1\t1/2\n"
            "chr1\t30\t.\tC\t<DEL>\t.\t.\t.\tGT\t0/0\t0|1\t1/1\n"
            "chr1\t35\tr35\tC\t*\t.\t.\t.\tGT\t0/0\t0|1\t1/1\n"
            "chr1\t40\tr4\tC\t.\t.\t.\t.\tGT\t0\t./.\t0/0\n"
            "chrUn_extra\t50\t.\tCT\tT\t.\t.\t.\tGT\t1\t./1\t.\n"  // contig absent from the header
            "chr1\t60\tr6\tG\tA\t.\t.\t.\tGT\t1|0\t0/.\t0\n");
    GenotypeStore s;
    ReadReport report;
    Status st = read_genotypes({InputFormat::vcf, d.file("a.vcf")}, &s, &report);
    ASSERT_TRUE(st.ok()) << st.message();
    ASSERT_EQ(s.individuals.size(), 3u);
    // The one sample name fills both the family and the individual ID; the remaining fields get
    // the values that stand for unknown in a .fam file.
    EXPECT_EQ(s.individuals[1], (Individual{"y", "y", "0", "0", "0", "-9"}));
    ASSERT_EQ(s.markers.size(), 4u);
    // ALT becomes allele1 and REF allele2, the reverse of their order in the VCF line: REF A with
    // ALT G is stored as "G", "A".
    EXPECT_EQ(s.markers[0], (Marker{"chr1", "r1", 0.0, 10, "G", "A"}));
    // With ALT '.', there is no second allele to name and allele1 is "0".
    EXPECT_EQ(s.markers[1], (Marker{"chr1", "r4", 0.0, 40, "0", "C"}));
    EXPECT_EQ(s.markers[2], (Marker{"chrUn_extra", ".", 0.0, 50, "T", "CT"}));
    EXPECT_EQ(s.markers[3].name, "r6");
    // One row per kept marker, one column per sample x, y, z. As REF is allele2, 0/0 is kHomSecond
    // and 1/1 is kHomFirst. The phase is dropped: 0|1 and 1|0 both give kHet.
    const uint8_t want[4][3] = {
        {kHomSecond, kHet, kHomFirst},
        {kHomSecond, kMissing, kHomSecond},  // haploid REF reads as homozygous
        {kHomFirst, kMissing, kMissing},     // haploid ALT; half-missing; '.'
        {kHet, kMissing, kHomSecond},
    };
    for (size_t m = 0; m < 4; m++)
        for (size_t i = 0; i < 3; i++) EXPECT_EQ(s.genotypes.get(m, i), want[m][i]) << m << "," << i;
    ASSERT_EQ(report.notes.size(), 1u);
    // One note sums up all skipped sites: 3 = 1 with several ALT alleles + 2 symbolic, where '*'
    // is counted together with <DEL>.
    EXPECT_THAT(report.notes[0], HasAll({"a.vcf", "skipped 3", "1 with several ALT", "2 with a symbolic"}));
}

TEST(VcfReader, EveryCallSpellingInLongRows)
{
    // Every call spelling as htslib encodes it, in rows long enough for the
    // decoding's vector steps: records fully called, records with missing
    // calls besides, and records with every spelling at random places.
    const char *const calls[] = {"0/0", "0|0", "0/1", "0|1", "1|0", "1/0", "1/1", "1|1", "./.", ".|.", "0", "1", ".", "./1", "0/.", "1|."};
    // codes[k] is the expected result of calls[k], so the two arrays must be kept in step. Their
    // order matters as well: the first 8 are full diploid calls, the first 10 add the fully
    // missing diploid ones, and the rest are haploid or partly missing.
    const uint8_t codes[] = {kHomSecond, kHomSecond, kHet, kHet, kHet, kHet, kHomFirst, kHomFirst,
                             kMissing,   kMissing,   kHomSecond, kHomFirst, kMissing, kMissing, kMissing, kMissing};
    // 45 is not a multiple of 4, which leaves the last packed byte of each row partly filled. The
    // 60 records give 20 of each of the three mixtures.
    const size_t n = 45, records = 60;
    std::string vcf = "##fileformat=VCFv4.2\n##contig=<ID=1>\n##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                      "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    for (size_t i = 0; i < n; i++) vcf += "\tx" + std::to_string(i);
    vcf += "\n";
    std::vector<std::vector<uint8_t>> want(records);
    // A small generator with a fixed start keeps the file identical on every run and platform; its
    // unsigned arithmetic wraps by definition.
    uint32_t lcg = 99;
    for (size_t r = 0; r < records; r++) {
        vcf += "1\t" + std::to_string(r + 1) + "\t.\tA\tC\t.\t.\t.\tGT";
        for (size_t i = 0; i < n; i++) {
            lcg = lcg * 1664525u + 1013904223u;
            // The number of leading entries of calls to draw from, cycling with the record: full
            // calls, then also missing ones, then every spelling.
            const size_t kinds = r % 3 == 0 ? 8 : r % 3 == 1 ? 10 : 16;
            // The top byte is used because the low bits of such a generator repeat after short
            // periods. A top byte of 200 gives entry 0 (0/0) in a record of 8 or 10 kinds and
            // entry 8 (./.) in one of 16.
            const size_t k = (lcg >> 24) % kinds;
            vcf += std::string("\t") + calls[k];
            want[r].push_back(codes[k]);
        }
        vcf += "\n";
    }
    TempDir d;
    d.write("l.vcf", vcf);
    GenotypeStore s;
    ReadReport report;
    Status st = read_genotypes({InputFormat::vcf, d.file("l.vcf")}, &s, &report);
    ASSERT_TRUE(st.ok()) << st.message();
    // Every site is a plain A/C one, so none may be skipped; the loop below relies on record r
    // being marker r.
    ASSERT_EQ(s.markers.size(), records);
    for (size_t r = 0; r < records; r++)
        for (size_t i = 0; i < n; i++) EXPECT_EQ(s.genotypes.get(r, i), want[r][i]) << "record " << r << ", sample " << i;
    // Four calls fit in a byte and 45 = 11 * 4 + 1, so byte 11 holds one call in its low two bits.
    // The shift leaves the six padding bits, which must be zero for stores to compare equal byte
    // by byte.
    EXPECT_EQ(s.genotypes.row(0)[11] >> 2, 0);  // padding of the last byte cleared
}

TEST(PedReader, HalfMissingCallsMultiCharacterAllelesAndOddSpacing)
{
    TempDir d;
    d.write("h.map", "1 m1 0 1\n1 m2 0.5 2\n1 m3 0 3\n");
    // Tabs, double blanks and a CRLF; m3's alleles are longer than one
    // character and its more common one (A2) is met second.
    d.write("h.ped", "f a 0 0 1 1 A 0 C C AT A\r\nf b 0 0 2 2\tA G  0 0 A A\nf c 0 0 2 2 G G C C A A\n");
    GenotypeStore s;
    ReadReport report;
    Status st = read_genotypes({InputFormat::ped, d.file("h")}, &s, &report);
    ASSERT_TRUE(st.ok()) << st.message();
    // G is seen three times, in A G and G G, and is the more common allele, so it becomes allele2
    // although A comes first in the file.
    EXPECT_EQ(s.markers[0], (Marker{"1", "m1", 0.0, 1, "A", "G"}));
    // Individual a has "A 0" here: one known allele is not enough for a call, and the whole call
    // is missing.
    EXPECT_EQ(s.genotypes.get(0, 0), kMissing);
    EXPECT_EQ(s.genotypes.get(0, 1), kHet);
    EXPECT_EQ(s.genotypes.get(0, 2), kHomSecond);
    // The calls are C C, 0 0 and C C, so C is the one allele seen and allele1 stays "0".
    EXPECT_EQ(s.markers[1], (Marker{"1", "m2", 0.5, 2, "0", "C"}));
    // A is seen five times and AT once, so A is allele2 even though AT is met first.
    EXPECT_EQ(s.markers[2], (Marker{"1", "m3", 0.0, 3, "AT", "A"}));
    EXPECT_EQ(s.genotypes.get(2, 0), kHet);
    EXPECT_EQ(s.genotypes.get(2, 1), kHomSecond);
    EXPECT_EQ(s.genotypes.get(2, 2), kHomSecond);
    ASSERT_EQ(report.notes.size(), 1u);
    // Counts the "A 0" call of individual a. The "0 0" of individual b is an ordinary missing call
    // and is not part of it.
    EXPECT_THAT(report.notes[0], HasAll({"h.ped", "1 calls with one missing allele"}));
}

// Enough individuals and markers for the PED reader's batching to matter:
// several 16-individual words and a 256-individual panel with a partial
// one after it, several 64-marker steps with a partial one, lines that
// leave the fixed layout part way (a two-character allele, a tab, a double
// blank, a CRLF), alleles first met late in the file, and ID fields long
// enough that the file holds fewer individuals than it has room for.
TEST(PedReader, EveryCallInLongLinesOfTheUsualLayout)
{
    // Lines long enough for every step width of the decoding of the usual
    // layout (8, 4 and 1 markers), every call mixed in at random places
    // once both alleles of each marker are known (the first line).
    const char *const calls[] = {"A A", "A C", "C A", "C C", "0 0", "A 0", "0 C"};
    // 77 = 9 * 8 + 4 + 1, so a line needs each of the step widths 8, 4 and 1.
    const size_t M = 77, n = 20;
    std::string map, ped;
    for (size_t j = 0; j < M; j++) map += "1 m" + std::to_string(j) + " 0 " + std::to_string(j + 1) + "\n";
    std::vector<std::vector<const char *>> chosen(n);
    int64_t half = 0;
    uint32_t lcg = 5;
    for (size_t i = 0; i < n; i++) {
        ped += "f i" + std::to_string(i) + " 0 0 1 -9";
        for (size_t j = 0; j < M; j++) {
            lcg = lcg * 1664525u + 1013904223u;
            // The first individual is "A C" at every marker, which makes both alleles known from
            // line one; later lines draw from all seven calls.
            const char *c = i == 0 ? calls[1] : calls[(lcg >> 24) % 7];
            chosen[i].push_back(c);
            // Counts a call when exactly one side is '0': "A 0" and "0 C" count, "0 0" does not.
            half += (c[0] == '0') != (c[2] == '0');
            ped += std::string(" ") + c;
        }
        ped += "\n";
    }
    TempDir d;
    d.write("u.map", map);
    d.write("u.ped", ped);
    GenotypeStore s;
    ReadReport report;
    Status st = read_genotypes({InputFormat::ped, d.file("u")}, &s, &report);
    ASSERT_TRUE(st.ok()) << st.message();
    for (size_t j = 0; j < M; j++) {
        // Which allele is the more common depends on the draws, so it is taken from the store.
        // This test thus checks the calls against the reader's choice of allele2, not the choice
        // itself.
        const char a2 = s.markers[j].allele2[0];
        for (size_t i = 0; i < n; i++) {
            const char *c = chosen[i][j];
            // Either side '0' makes the call missing; otherwise the copies of allele2 decide. With
            // allele2 = C, "C C" has 2 and is kHomSecond, "A C" has 1 and is kHet, "A A" has 0 and
            // is kHomFirst.
            const uint8_t want = c[0] == '0' || c[2] == '0' ? kMissing : (c[0] == a2) + (c[2] == a2) == 2 ? kHomSecond : (c[0] == a2) + (c[2] == a2) == 1 ? kHet : kHomFirst;
            EXPECT_EQ(s.genotypes.get(j, i), want) << "marker " << j << ", individual " << i << ": '" << c << "'";
        }
    }
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_THAT(report.notes[0], HasAll({"u.ped", std::to_string(half) + " calls with one missing allele"}));
}

TEST(PedReader, LargerSetMatchesPlinksConversionWhateverTheLayoutOfEachLine)
{
    // 301 = 256 + 45 individuals and 150 = 2 * 64 + 22 markers, so both the panels and the marker
    // steps end in a partial one.
    const int I = 301, M = 150;
    SimSettings ss;
    ss.individuals = I;
    ss.markers = M;
    ss.populations = 2;
    ss.missing = 0.02;
    ss.seed = 5;
    const SimData data = simulate(ss);
    // The allele letters of marker m are pairs[m % 4]: simulated '1' becomes the first and '2' the
    // second. The pair "1", "2" keeps digit alleles in the mix.
    const char *const pairs[][2] = {{"A", "C"}, {"G", "T"}, {"1", "2"}, {"T", "A"}};
    std::string map, ped;
    for (int m = 0; m < M; m++) map += "1 snp" + std::to_string(m + 1) + " 0 " + std::to_string(100 * (m + 1)) + "\n";
    for (int i = 0; i < I; i++) {
        const std::string id = "family_" + std::to_string(i) + " individual_" + std::to_string(i);
        ped += id + " 0 0 0 -9";
        for (int m = 0; m < M; m++) {
            for (int c = 0; c < 2; c++) {
                // A row holds two characters per marker, so the alleles of marker 3 are at 6 and
                // 7.
                char a = data.rows[static_cast<size_t>(i)][static_cast<size_t>(2 * m + c)];
                // Marker 70 is monomorphic until individual 280; marker 100
                // has a two-character allele; marker 5 is missing until 200.
                if (m == 70 && a != '0') a = i >= 280 && c == 1 ? '2' : '1';
                if (m == 5 && i < 200) a = '0';
                std::string tok = a == '0' ? "0" : a == '1' ? pairs[m % 4][0] : pairs[m % 4][1];
                if (m == 100 && tok == "A") tok = "AG";
                // In some lines a tab comes before marker 120, or double blanks before both
                // alleles of marker 30. The line up to that point has the usual single blanks, so
                // the reader has to change its way of parsing in the middle of a line.
                ped += (i % 7 == 3 && m == 120 && c == 0) ? "\t" : (i % 11 == 4 && m == 30) ? "  " : " ";
                ped += tok;
            }
        }
        ped += i % 13 == 6 ? "\r\n" : "\n";
    }
    TempDir d;
    d.write("big.map", map);
    d.write("big.ped", ped);
    const RunResult r = run_tool(d, "plink1.9", {"--file", "big", "--make-bed", "--keep-allele-order", "--out", "bigb"});
    // Without plink's output there is nothing to compare with, so the test stops here and shows
    // what the tool printed.
    ASSERT_EQ(r.status, 0) << r.err << r.out;

    GenotypeStore from_ped, from_bed;
    ReadReport report;
    Status st = read_genotypes({InputFormat::ped, d.file("big")}, &from_ped, &report);
    ASSERT_TRUE(st.ok()) << st.message();
    st = read_genotypes({InputFormat::bed, d.file("bigb")}, &from_bed, nullptr);
    ASSERT_TRUE(st.ok()) << st.message();
    ASSERT_EQ(from_ped.individuals.size(), size_t{I});
    // Makes sure the two-character allele really occurs in the data. Either side will do, as the
    // simulated frequencies decide which allele is the more common.
    EXPECT_EQ(from_ped.markers[100].allele1 == "AG" || from_ped.markers[100].allele2 == "AG", true);
    // plink's .fam keeps the IDs; its .bim the alleles and codes compared below.
    EXPECT_EQ(first_difference(from_ped, from_bed), "");
}

// Each case writes its files, reads them and checks three things: the read fails, the message
// holds every expected piece, and the store is left empty.
TEST(TextAndVcfReaders, MalformedInputsGiveAnErrorNamingWhereAndAnEmptyStore)
{
    const std::string head =
        "##fileformat=VCFv4.2\n##contig=<ID=1>\n##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
        "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tx\ty\n"
        "1\t10\tr1\tA\tG\t.\t.\t.\tGT\t0/0\t0/1\n";
    const std::string map = "1 m1 0 1\n1 m2 0 2\n";
    struct Case {
        const char *what;
        InputFormat format;
        // Files left out of this list are the ones the case wants missing.
        std::vector<std::pair<std::string, std::string>> files;  // name, content
        std::string input;
        std::vector<std::string> expect;
    };
    // Literals are split after "\x01" because a hex escape takes in every hex digit that follows:
    // "\x01b" would be a single character. The NUL is added as a char, since a literal converted
    // to std::string ends at its first NUL. In messages the offending byte appears as '?', as in
    // 'a?b'.
    const std::vector<Case> cases = {
        {"missing VCF", InputFormat::vcf, {}, "none.vcf", {"none.vcf", "cannot open"}},
        {"not a VCF", InputFormat::vcf, {{"t.vcf", "hello\nworld\n"}}, "t.vcf", {"t.vcf", "not a VCF or BCF"}},
        {"GT not a number", InputFormat::vcf, {{"t.vcf", head + "1\t20\tr2\tA\tG\t.\t.\t.\tGT\t0/0\t0/x\n"}}, "t.vcf",
         {"t.vcf, record 1:20", "malformed", "expected"}},
        {"GT allele beyond the ALT alleles", InputFormat::vcf, {{"t.vcf", head + "1\t20\tr2\tA\tG\t.\t.\t.\tGT\t0/2\t0/1\n"}}, "t.vcf",
         {"t.vcf, record 1:20, sample x", "GT '0/2'", "expected"}},
        {"ALT call at a site without ALT", InputFormat::vcf, {{"t.vcf", head + "1\t20\tr2\tA\t.\t.\t.\t.\tGT\t0/0\t1/1\n"}}, "t.vcf",
         {"t.vcf, record 1:20, sample y", "GT '1/1'", "no ALT"}},
        {"triploid GT", InputFormat::vcf, {{"t.vcf", head + "1\t20\tr2\tA\tG\t.\t.\t.\tGT\t0/0/1\t0/1\n"}}, "t.vcf",
         {"t.vcf, record 1:20, sample x", "GT '0/0/1'", "haploid or diploid"}},
        {"too few columns", InputFormat::vcf, {{"t.vcf", head + "1\t20\tr2\tA\tG\t.\t.\t.\tGT\t0/0\n"}}, "t.vcf",
         {"t.vcf, record 1:20", "number of columns", "expected 11"}},
        // What htslib's parser reads leniently: one sample column too many
        // shifted the site's samples, POS 'A' read as 0, and an empty CHROM,
        // a QUAL word and a control byte in an ID were taken as they came.
        {"one column too many", InputFormat::vcf, {{"t.vcf", head + "1\t20\tr2\tA\tG\t.\t.\t.\tGT\t0/0\t0/1\t1/1\n"}}, "t.vcf",
         {"t.vcf, record 1:20 (line 6)", "wrong number of columns (12); expected 11"}},
        {"POS not a number", InputFormat::vcf, {{"t.vcf", head + "1\tA\tr2\tA\tG\t.\t.\t.\tGT\t0/0\t0/1\n"}}, "t.vcf",
         {"t.vcf, record 1:A (line 6)", "POS 'A' is not a whole number"}},
        {"empty CHROM", InputFormat::vcf, {{"t.vcf", head + "\t20\tr2\tA\tG\t.\t.\t.\tGT\t0/0\t0/1\n"}}, "t.vcf",
         {"t.vcf, record :20 (line 6)", "an empty CHROM"}},
        {"QUAL not a number", InputFormat::vcf, {{"t.vcf", head + "1\t20\tr2\tA\tG\thigh\t.\t.\tGT\t0/0\t0/1\n"}}, "t.vcf",
         {"t.vcf, record 1:20 (line 6)", "QUAL 'high' is neither a number nor '.'"}},
        {"control byte in an ID", InputFormat::vcf, {{"t.vcf", head + "1\t20\tr\x01" "2\tA\tG\t.\t.\t.\tGT\t0/0\t0/1\n"}}, "t.vcf",
         {"t.vcf, record 1:20 (line 6)", "a control byte 0x01 in column 3 (ID)"}},
        {"NUL in an ID", InputFormat::vcf, {{"t.vcf", head + "1\t20\tr" + '\0' + "2\tA\tG\t.\t.\t.\tGT\t0/0\t0/1\n"}}, "t.vcf",
         {"t.vcf, record 1:20 (line 6)", "a control byte 0x00 in column 3 (ID)"}},
        {"no GT in the header", InputFormat::vcf,
         {{"t.vcf", "##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tx\n"}}, "t.vcf", {"t.vcf", "FORMAT/GT"}},
        {"only multi-allelic sites", InputFormat::vcf, {{"t.vcf", head.substr(0, head.rfind("1\t10")) + "1\t10\tr1\tA\tG,C\t.\t.\t.\tGT\t0/0\t0/1\n"}},
         "t.vcf", {"t.vcf", "no biallelic site", "1 sites skipped"}},
        // IDs are written back to .fam and .bim files: a control byte or a
        // blank there would make them misread.
        {"control byte in a PED IID", InputFormat::ped, {{"p.map", map}, {"p.ped", "f a\x01" "b 0 0 1 1 A A C C\n"}}, "p",
         {"p.ped: individual 1: a control byte 0x01 in its individual ID 'a?b'"}},
        {"space in a VCF sample name", InputFormat::vcf,
         {{"t.vcf", "##fileformat=VCFv4.2\n##contig=<ID=1>\n##FORMAT=<ID=GT,Number=1,Type=String,Description=\"g\">\n"
                    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tx\tNA 1\n1\t10\tr1\tA\tG\t.\t.\t.\tGT\t0/0\t0/1\n"}},
         "t.vcf", {"t.vcf: individual 2: a space in its individual ID 'NA?1'"}},
        {"control byte in a .map name", InputFormat::ped, {{"p.map", "1 m\x7f" "1 0 1\n1 m2 0 2\n"}, {"p.ped", "f a 0 0 1 1 A A C C\n"}}, "p",
         {"p.map: marker 1: a control byte 0x7f in its name 'm?1'"}},
        {"missing .map", InputFormat::ped, {{"p.ped", "f a 0 0 1 1 A A C C\n"}}, "p", {"p.map", "cannot open"}},
        {"missing .ped", InputFormat::ped, {{"p.map", map}}, "p", {"p.ped", "cannot open"}},
        {".map line with 2 fields", InputFormat::ped, {{"p.map", "1 m1 0 1\nm2 2\n"}, {"p.ped", "f a 0 0 1 1 A A C C\n"}}, "p",
         {"p.map, line 2", "expected 4 fields", "found 2"}},
        {".map position not a number", InputFormat::ped, {{"p.map", "1 m1 0 x1\n"}, {"p.ped", "f a 0 0 1 1 A A\n"}}, "p",
         {"p.map, line 1", "position", "x1"}},
        {".ped line too short", InputFormat::ped, {{"p.map", map}, {"p.ped", "f a 0 0 1 1 A A C C\nf b 0 0 1 1 A A C\n"}}, "p",
         {"p.ped, line 2", "expected 10 fields", "2 markers", "found 9"}},
        {".ped line too long", InputFormat::ped, {{"p.map", map}, {"p.ped", "f a 0 0 1 1 A A C C G\n"}}, "p", {"p.ped, line 1", "found 11"}},
        {"third allele", InputFormat::ped, {{"p.map", map}, {"p.ped", "f a 0 0 1 1 A A C G\nf b 0 0 1 1 A A C T\n"}}, "p",
         {"p.ped, line 2", "marker m2", "field 10", "third allele 'T'", "'C', 'G'"}},
        {"empty .ped", InputFormat::ped, {{"p.map", map}, {"p.ped", "\n"}}, "p", {"p.ped", "no individual"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case: the names t.vcf, p.map and p.ped are reused, and a p.map
        // left by an earlier case would spoil the one that needs it missing.
        TempDir d;
        for (const auto &f : c.files) d.write(f.first, f.second);
        GenotypeStore s;
        // The store starts out non-empty, so the last check shows that a failed read clears old
        // contents and not merely that it added nothing.
        s.markers.resize(2);
        ReadReport report;
        Status st = read_genotypes({c.format, d.file(c.input)}, &s, &report);
        EXPECT_FALSE(st.ok());
        EXPECT_THAT(st.message(), HasAll(c.expect));
        EXPECT_TRUE(s.empty());
    }
}
