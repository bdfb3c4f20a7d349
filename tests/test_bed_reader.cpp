// The PLINK .bed/.bim/.fam reader: a hand-made file whose every byte is
// known, the HapMap 3 set of data/hapmap3 against the facts in its
// SOURCE.md, and one case per kind of broken input.
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "allele_counts.h"
#include "external_tools.h"
#include "genotype_input.h"
#include "harness.h"
#include "input_testutil.h"
#include "text_fields.h"

using namespace tarnix;

namespace {

// 5 individuals (two bytes a row, 3 padding genotypes) x 3 markers.
const char *const kFam =
    "fa ia 0 0 1 -9\n"
    "fa ib ia 0 2 1.5\n"
    "fc ic 0 0 0 -9\r\n"   // a CRLF line
    "\n"                   // blank lines are skipped
    "fd id 0 0 1 2\n"
    "fe\tie 0 0 other -9";  // tab-separated, no final newline
// Tabs and single spaces both separate fields here, so one good read covers both. The values also
// probe the ranges: a negative position, an allele written as 0, and a position of 300000000.
const char *const kBim =
    "chrUn_gl000220\tsnpA\t0.25\t1000\tA\tG\n"
    "scaffold_12 snpB 0 -5 0 T\n"
    "1\tsnpC\t1.5\t300000000\tACGT\tA\n";
// Codes per marker, individuals a..e; 1 = missing.
const uint8_t kCodes[3][5] = {{0, 2, 3, 1, 2}, {3, 3, 1, 3, 3}, {2, 2, 2, 0, 0}};

// Builds the 9 bytes that go with kFam and kBim: 3 header bytes, then 2 bytes for each of the 3
// markers. The broken-input cases cut or extend this string, so their expected sizes depend on it.
std::string bed_bytes(bool junk_padding)
{
    std::string bed = "\x6c\x1b\x01";
    for (const auto &m : kCodes) {
        uint8_t b0 = 0, b1 = 0;
        // Four codes go into one byte, the first individual in the lowest two bits. Marker 0 has
        // 0, 2, 3, 1, which gives 0 + 8 + 48 + 64 = 0x78.
        for (int i = 0; i < 4; i++) b0 |= static_cast<uint8_t>(m[i] << (2 * i));
        b1 = m[4];
        // 0xA8 sets the upper three pairs to 2 and leaves the lowest pair alone, so the fifth
        // individual's code survives: for marker 0, 0x02 becomes 0xAA.
        if (junk_padding) b1 |= 0xA8;  // padding bits set, as some writers leave them
        bed += static_cast<char>(b0);
        bed += static_cast<char>(b1);
    }
    return bed;
}

// The three files share the stem s because the reader is given only that prefix, d.file("s"), and
// finds each file by its extension.
void write_set(const TempDir &d, const std::string &bed)
{
    d.write("s.fam", kFam);
    d.write("s.bim", kBim);
    d.write("s.bed", bed);
}

// A store that already holds one individual, one marker and one genotype. Tests hand it to the
// reader so that leftovers show up if old contents are appended to or kept after an error.
GenotypeStore nonempty_store()
{
    GenotypeStore s;
    s.individuals.resize(1);
    s.markers.resize(1);
    s.genotypes = PackedGenotypes(1, 1);
    return s;
}

}  // namespace

TEST(BedReader, ReadsEveryFieldAndGenotypeAndClearsPadding)
{
    TempDir d;
    write_set(d, bed_bytes(true));
    GenotypeStore s = nonempty_store();
    ReadReport report;
    Status st = read_genotypes({InputFormat::bed, d.file("s")}, &s, &report);
    ASSERT_TRUE(st.ok()) << st.message();

    ASSERT_EQ(s.individuals.size(), 5u);
    // Sex and phenotype are compared as text, so 1.5 here and the sex "other" below must come
    // through exactly as written.
    EXPECT_EQ(s.individuals[1], (Individual{"fa", "ib", "ia", "0", "2", "1.5"}));
    EXPECT_EQ(s.individuals[2].iid, "ic");
    EXPECT_EQ(s.individuals[2].phenotype, "-9");  // no '\r' left behind
    // The blank line in kFam sits just before this individual; index 3 shows that it added no
    // empty entry.
    EXPECT_EQ(s.individuals[3].iid, "id");
    EXPECT_EQ(s.individuals[4], (Individual{"fe", "ie", "0", "0", "other", "-9"}));

    ASSERT_EQ(s.markers.size(), 3u);
    EXPECT_EQ(s.markers[0], (Marker{"chrUn_gl000220", "snpA", 0.25, 1000, "A", "G"}));
    EXPECT_EQ(s.markers[1], (Marker{"scaffold_12", "snpB", 0.0, -5, "0", "T"}));
    EXPECT_EQ(s.markers[2], (Marker{"1", "snpC", 1.5, 300000000, "ACGT", "A"}));

    ASSERT_EQ(s.genotypes.n_markers(), 3u);
    ASSERT_EQ(s.genotypes.n_individuals(), 5u);
    for (size_t m = 0; m < 3; m++)
        for (size_t i = 0; i < 5; i++) EXPECT_EQ(s.genotypes.get(m, i), kCodes[m][i]) << m << "," << i;

    // The junk padding is gone: the store equals the one read from a clean file.
    TempDir clean;
    write_set(clean, bed_bytes(false));
    GenotypeStore c;
    ASSERT_TRUE(read_genotypes({InputFormat::bed, clean.file("s")}, &c, &report).ok());
    EXPECT_TRUE(s == c);
    // Looks at the raw byte, since get() on real individuals never touches padding: 0xAA in the
    // file must be stored as 0x02.
    EXPECT_EQ(s.genotypes.row(0)[1], kCodes[0][4]);
}

TEST(BedReader, HapMap3MatchesItsDocumentedFacts)
{
    // The source directory is a compile-time macro, so the test finds the data whatever directory
    // it is run from.
    const std::string prefix = std::string(TARNIX_SOURCE_DIR) + "/data/hapmap3/hapmap3";
    GenotypeStore s;
    ReadReport report;
    Status st = read_genotypes({InputFormat::bed, prefix}, &s, &report);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(s.individuals.size(), 324u);
    EXPECT_EQ(s.markers.size(), 13928u);
    int64_t missing = 0, only_one_allele_named = 0, only_one_allele_seen = 0, max_missing = 0;
    for (size_t m = 0; m < s.markers.size(); m++) {
        const AlleleCounts c = count_alleles(s.genotypes, m);
        missing += c.missing;
        if (c.missing > max_missing) max_missing = c.missing;
        if (s.markers[m].allele1 == "0") only_one_allele_named++;
        // Counts markers where no copy of the first allele was seen. This comes from the genotypes
        // alone, while the tally above it comes from the .bim text alone.
        if (c.first == 0) only_one_allele_seen++;
    }
    EXPECT_EQ(missing, 11894);
    EXPECT_EQ(only_one_allele_named, 169);
    EXPECT_EQ(only_one_allele_seen, 169);  // the .bim's "0" and the genotypes agree
    EXPECT_EQ(max_missing, 14);            // 4.32 % of 324
    // A marker far into the file: a line lost or doubled before it would shift the index. Its
    // allele is the digit 2, kept as text.
    EXPECT_EQ(s.markers[8428].name, "rs9703807");
    EXPECT_EQ(s.markers[8428].allele1, "2");
}

TEST(BedReader, BrokenInputsGiveAnErrorNamingWhereAndAnEmptyStore)
{
    const std::string good_bed = bed_bytes(false);
    struct Case {
        const char *what;
        std::string fam, bim, bed;
        // Tells an absent .bed from an empty one, since both have an empty bed string but must
        // give different messages.
        bool remove_bed;
        std::vector<std::string> expect;  // parts of the message
    };
    // The sizes follow from the 9-byte .bed. A fourth marker needs 3 + 4 * 2 = 11 bytes, but the 6
    // bytes after the header hold 3 rows. Nine individuals need 3 bytes a row, but 6 / 3 = 2 bytes
    // have room for 5 to 8. The individual-major header needs its explicit length 3, because its
    // zero byte would otherwise end the string.
    const std::vector<Case> cases = {
        {"missing .bed", kFam, kBim, "", true, {"s.bed", "cannot open"}},
        {"truncated .bed", kFam, kBim, good_bed.substr(0, good_bed.size() - 1), false,
         {"s.bed", "truncated", "8 bytes", "expected 3 + 3 markers", "5 individuals", "= 9 bytes"}},
        {"over-long .bed", kFam, kBim, good_bed + "x", false, {"s.bed", "too long", "10 bytes", "= 9 bytes"}},
        {"more .bim lines than .bed rows", kFam, std::string(kBim) + "1 snpD 0 5 A C\n", good_bed, false,
         {"s.bed", "truncated", "4 markers", "it holds 3 rows", "s.bim, with 4 lines, likely has more or fewer lines"}},
        {"more .fam lines than the .bed holds", std::string(kFam) + "\nff if 0 0 0 -9\nfg ig 0 0 0 -9\nfh ih 0 0 0 -9\nfi ii 0 0 0 -9\n",
         kBim, good_bed, false,
         {"s.bed", "truncated", "9 individuals", "room for 5 to 8 individuals",
          "s.fam, with 9 lines, likely has more or fewer lines"}},
        {"individual-major .bed", kFam, kBim, std::string("\x6c\x1b\x00", 3) + good_bed.substr(3), false,
         {"s.bed", "individual-major", "--make-bed"}},
        {"not a .bed", kFam, kBim, "PK\x03\x04\x05\x06\x07\x08\x09", false, {"s.bed", "6C 1B 01"}},
        {"empty .bed", kFam, kBim, "", false, {"s.bed", "too short", "6C 1B 01"}},
        {".bim line with 5 fields", kFam, "1 snpA 0 1000 A G\n1 snpB 0 5 T\n1 snpC 0 7 A C\n", good_bed, false,
         {"s.bim, line 2", "expected 6 fields, found 5"}},
        {".bim line with 7 fields", kFam, "1 snpA 0 1000 A G x\n", good_bed, false, {"s.bim, line 1", "found 7"}},
        {".bim position not a number", kFam, "1 snpA 0 10x A G\n", good_bed, false, {"s.bim, line 1", "position", "10x"}},
        {".bim cM not a number", kFam, "1 snpA abc 10 A G\n", good_bed, false, {"s.bim, line 1", "cM", "abc"}},
        {"empty .bim", kFam, "", good_bed, false, {"s.bim", "no marker"}},
        {".fam line with 5 fields", "f i 0 0 1 -9\nf j 0 0 1\n", kBim, good_bed, false,
         {"s.fam, line 2", "expected 6 fields, found 5"}},
        {".fam line with 1 field", "onlyone\n", kBim, good_bed, false, {"s.fam, line 1", "found 1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case keeps an earlier case's s.bed from standing in for the
        // one that must be missing.
        TempDir d;
        d.write("s.fam", c.fam);
        d.write("s.bim", c.bim);
        if (!c.remove_bed) d.write("s.bed", c.bed);
        GenotypeStore s = nonempty_store();
        ReadReport report;
        Status st = read_genotypes({InputFormat::bed, d.file("s")}, &s, &report);
        EXPECT_FALSE(st.ok());
        EXPECT_THAT(st.message(), HasAll(c.expect));
        // The store started with contents, so this holds only if the failed read cleared them.
        EXPECT_TRUE(s.empty());
    }
    // A missing .fam or .bim names its file.
    for (const char *absent : {"s.fam", "s.bim"}) {
        TempDir d;
        write_set(d, good_bed);
        // Removing one file from a complete, valid set leaves its absence as the only possible
        // cause of the error.
        unlink(d.file(absent).c_str());
        GenotypeStore s;
        ReadReport report;
        Status st = read_genotypes({InputFormat::bed, d.file("s")}, &s, &report);
        EXPECT_EQ(st.code(), StatusCode::io_error);
        EXPECT_THAT(st.message(), HasAll({absent, "cannot open"}));
    }
}

// A .fam with one line too many can still fit the .bed when the true count
// leaves unused bits in each row; the extra individual then reads A1/A1 at
// every marker, and the reader says so.
TEST(BedReader, AnIndividualReadFromThePaddingIsNoted)
{
    TempDir d;
    const size_t M = 60;
    std::string bim, bed("\x6c\x1b\x01", 3);
    for (size_t j = 0; j < M; j++) {
        bim += "1 m" + std::to_string(j) + " 0 " + std::to_string(j + 1) + " A G\n";
        // From the lowest pair up, 0x2B reads 3, 2, 2, 0. A fourth individual therefore gets code
        // 0 at every marker.
        bed += static_cast<char>(0x2B);  // three real individuals: A2/A2, het, het; padding zero
    }
    d.write("s.bed", bed);
    d.write("s.bim", bim);
    // Three and four individuals both take one byte a row, so the same 63-byte .bed passes the
    // size check both times and only the .fam changes. The run without the extra line shows that
    // zero padding alone brings no note.
    for (const bool extra : {false, true}) {
        d.write("s.fam", std::string("a a 0 0 0 -9\nb b 0 0 0 -9\nc c 0 0 0 -9\n") + (extra ? "x y 0 0 0 -9\n" : ""));
        GenotypeStore s;
        ReadReport report;
        // The suspicious individual is reported as a note, not an error: the read must still
        // succeed.
        ASSERT_TRUE(read_genotypes({InputFormat::bed, d.file("s")}, &s, &report).ok());
        if (extra) {
            ASSERT_EQ(report.notes.size(), 1u);
            EXPECT_THAT(report.notes[0], HasAll({"individual x y", "s.fam", "homozygous for A1 at all 60 markers"}));
        } else {
            EXPECT_TRUE(report.notes.empty());
        }
    }
}

// A .fam one line short still fits the .bed when the true count fills
// each row's last byte: the missing individual's calls sit in what is read
// as padding and every later row takes the next one's ID. plink writes
// zero padding, so calls there in many rows are refused, naming the .fam;
// a few stray bits are only noted.
TEST(BedReader, AFamOneLineShortIsRefusedStrayPaddingNoted)
{
    TempDir d;
    const std::string hapmap = std::string(TARNIX_SOURCE_DIR) + "/data/hapmap3/hapmap3";
    const RunResult made =
        run_tool(d, "plink1.9", {"--bfile", hapmap, "--thin-count", "400", "--seed", "1", "--make-bed", "--out", "small"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    std::string fam = d.read("small.fam"), short_fam;
    size_t line = 1;
    for (size_t at = 0; at < fam.size(); line++) {
        const size_t end = fam.find('\n', at) + 1;
        if (line != 100) short_fam += fam.substr(at, end - at);
        at = end;
    }
    d.write("small.fam", short_fam);  // sed '100d'
    GenotypeStore s;
    ReadReport report;
    const Status st = read_genotypes({InputFormat::bed, d.file("small")}, &s, &report);
    EXPECT_EQ(st.code(), StatusCode::invalid_input);
    EXPECT_THAT(st.message(), HasAll({"small.fam: ", " of the 400 markers have calls in the padding bits",
                                      "323 individuals", "lacks individuals the .bed holds"}));
    EXPECT_EQ(s.individuals.size(), 0u);

    // Junk in the padding of 3 rows: read, cleared, and said.
    write_set(d, bed_bytes(true));
    ASSERT_TRUE(read_genotypes({InputFormat::bed, d.file("s")}, &s, &report).ok());
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_THAT(report.notes[0], HasAll({"3 of the 3 markers have calls in the padding bits", "ignored"}));
}

TEST(TextFields, NumberParsersTakeWholeFieldsOnly)
{
    // The limits of int64_t are accepted and one past the maximum is refused. In refused rows the
    // value is only a filler.
    const struct {
        const char *text;
        bool ok;
        int64_t value;
    } ints[] = {{"0", true, 0},
                {"-5", true, -5},
                {"+7", true, 7},
                {"300000000", true, 300000000},
                {"9223372036854775807", true, INT64_MAX},
                {"-9223372036854775808", true, INT64_MIN},
                {"9223372036854775808", false, 0},
                {"", false, 0},
                {"-", false, 0},
                {"12x", false, 0},
                {"1.5", false, 0},
                {" 1", false, 0}};
    for (const auto &c : ints) {
        int64_t v = -1;
        EXPECT_EQ(parse_int64(c.text, &v), c.ok) << c.text;
        // What a failed parse leaves in v is deliberately not checked, so callers must look at the
        // return value first.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    double d = -1;
    EXPECT_TRUE(parse_double("0", &d));
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(parse_double("-1.25e2", &d));
    EXPECT_EQ(d, -125.0);
    // A parser that stopped at the first bad character would take the 0 and ignore the x; the
    // whole field has to be a number.
    EXPECT_FALSE(parse_double("0x", &d));
    EXPECT_FALSE(parse_double("", &d));
}
