// The PED genotype reader: accepted layouts and their codes, the dimension
// mismatch reports, every stop with its condition and place, the ID strings,
// and a seeded round trip checked against codes derived from the alleles.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "input_testutil.h"
#include "tarnixSNP.h"

namespace {

using Rows = std::vector<std::vector<int>>;

// What one call of the reader left behind, copied so that it outlives the reader's own memory.
// When ok is false, codes and ids stay empty, while flag and out still hold what the call
// reported.
struct ReadResult {
    bool ok = false;
    int32_t flag = 0;
    std::string out;  // standard output of the call
    Rows codes;
    std::vector<std::string> ids;
};

// Reads `text` as a genotype file that should hold I individuals and M
// markers, and releases everything the reader made.
ReadResult read_text(const TempDir &d, const std::string &text, int64_t I, int64_t M)
{
    d.write("g.ped", text);
    std::vector<char *> ids(static_cast<size_t>(I > 0 ? I : 1), nullptr);
    ReadResult r;
    testing::internal::CaptureStdout();
    genomat G = loadaffy_flat(d.file("g.ped").c_str(), ids.data(), I, M, &r.flag);
    // The capture ends before the null check, so a refused file does not leave it open for the
    // next test.
    r.out = testing::internal::GetCapturedStdout();
    if (G == nullptr) return r;
    r.ok = true;
    for (int64_t i = 0; i < I; ++i) {
        // Row i is the M codes starting at G[i]. Codes and ID strings are both copied here because
        // the two frees below end the life of the memory they come from.
        r.codes.emplace_back(G[i], G[i] + M);
        r.ids.emplace_back(ids[i]);
    }
    freeids(ids.data(), I);
    freeaffy_flat(G);
    return r;
}

// The code of an allele pair, from the number of missing alleles and of
// copies of allele 2.
int code_of(char a, char b)
{
    // With nothing missing the code is the number of 2s, so allele order does not matter: 1 2 and
    // 2 1 both give 1. With one allele missing the other decides: 0 2 has missing = 1 and twos = 1
    // and gives 4, while 0 1 gives 3.
    int missing = (a == '0') + (b == '0'), twos = (a == '2') + (b == '2');
    if (missing == 2) return 9;
    if (missing == 1) return twos == 1 ? 4 : 3;
    return twos;
}

const std::string H1 = "F1 I1 0 0 1 2 ", H2 = "F2 I2 0 0 1 2 ";  // genotypes start at column 15
// Decodes to 0, 1, 2 with M = 3. Genotype m, counted from 0, has its alleles at columns 15 + 4m
// and 17 + 4m, which is how the columns expected in the malformed cases can be worked out.
const std::string G1 = H1 + "1 1 1 2 2 2\n";

TEST(GenoRead, AcceptedLayoutsGiveTheirCodes)
{
    struct Case {
        const char *what;
        int64_t I, M;
        std::string text;
        Rows codes;
        std::vector<std::string> ids;
    };
    // Leading fields are counted by single spaces, so two spaces in a row enclose an empty field
    // and a tab is part of its field. An ID is the first two fields with the space after each. In
    // the case with the moved space, " 1 12 2 0 0" is still 11 bytes, as long as the regular form,
    // and gives 0, 2, 9.
    const Case cases[] = {
        {"every pair, any separator", 2, 6,
         H1 + "1 1 1 2 2 1 2 2 0 0 0 1\n" + H2 + "1 0 0 2 2 0 1/2 1-2 2\t1\n",
         {{0, 1, 1, 2, 9, 3}, {3, 4, 4, 1, 1, 1}}, {"F1 I1 ", "F2 I2 "}},
        {"the documented M = 2 line", 1, 2, "FAM1 IND1 0 0 1 2 1 1 2 1\n", {{0, 1}}, {"FAM1 IND1 "}},
        {"leading fields differ in length", 2, 1, "FAMILY_ONE IND_ONE 0 0 1 2 1 1\nF I x y z w 2 2\n", {{0}, {2}},
         {"FAMILY_ONE IND_ONE ", "F I "}},
        {"empty field and tab inside a field", 2, 1, "F1  0 0 1 2 1 1\nF\t2 I2 0 0 1 2 0 2\n", {{0}, {4}},
         {"F1  ", "F\t2 I2 "}},
        {"a byte 255 ends the section before the newline", 2, 3, G1 + H2 + "1 1 2 2 0 0\xff\n",
         {{0, 1, 2}, {0, 2, 9}}, {"F1 I1 ", "F2 I2 "}},
        {"a byte 255 ends the file", 2, 3, G1 + H2 + "1 1 2 2 0 0\xff", {{0, 1, 2}, {0, 2, 9}},
         {"F1 I1 ", "F2 I2 "}},
        {"the space before a genotype moved to the front", 2, 3, H1 + " 1 12 2 0 0\n" + H2 + " 1 12 2 0 0\n",
         {{0, 2, 9}, {0, 2, 9}}, {"F1 I1 ", "F2 I2 "}},
        {"no individuals, empty file", 0, 3, "", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        ReadResult r = read_text(d, c.text, c.I, c.M);
        ASSERT_TRUE(r.ok) << r.out;
        EXPECT_EQ(r.flag, 0);
        EXPECT_EQ(r.codes, c.codes);
        EXPECT_EQ(r.ids, c.ids);
    }
}

TEST(GenoRead, SuccessMessagesForTwoByThree)
{
    TempDir d;
    ReadResult r = read_text(d, G1 + H2 + "0 0 0 1 0 2\n", 2, 3);
    ASSERT_TRUE(r.ok);
    const std::string fn = d.file("g.ped");
    // The whole output is compared, so a change of wording or blank lines in the reader fails
    // here. The 6 bytes are 2 rows of 3 codes at one byte each.
    EXPECT_EQ(r.out, "\nReading " + fn + "...\nFinished reading \"" + fn +
                         "\" which has 2 rows and 3 columns\n"
                         "[allocated 6 bytes to store it plus the index vector]\n\n");
    EXPECT_EQ(r.codes, (Rows{{0, 1, 2}, {9, 3, 4}}));
}

// A mismatch comes back to the caller as a null matrix with flag 1, whereas the malformed lines
// tested further down end the process. Position matters: an extra genotype or a carriage return on
// the first line is a marker mismatch, but on a later line it is a stop.
TEST(GenoRead, DimensionMismatchesAreReportedNotStopped)
{
    struct Case {
        const char *what;
        int64_t I, M;
        std::string text;
        const char *dim;
    };
    // The regular first line for M = 3 is 26 bytes with its newline. The CR makes it 27 and the
    // absent newline 25, so both are reported as a wrong number of markers although the genotypes
    // themselves are right.
    const Case cases[] = {
        {"file ends before line I", 2, 3, G1, "individuals"},
        {"an empty line after line I", 2, 3, G1 + H2 + "1 1 1 1 1 1\n\n", "individuals"},
        {"I = 0 and a line", 0, 3, G1, "individuals"},
        {"first line ends in CR LF", 2, 3, H1 + "1 1 1 2 2 2\r\n" + H2 + "1 1 1 2 2 2\n", "markers"},
        {"first line has a genotype too many", 2, 3, H1 + "1 1 1 2 2 2 0 0\n" + H2 + "1 1 1 2 2 2\n", "markers"},
        {"single line without newline", 1, 3, H1 + "1 1 1 2 2 2", "markers"},
        {"first line longer than the line buffer", 1, 1, H1 + std::string(3000, '1') + "\n", "markers"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        ReadResult r = read_text(d, c.text, c.I, c.M);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.flag, 1);
        // An exact match, which also shows that nothing more is printed once the mismatch has been
        // reported.
        EXPECT_EQ(r.out, "\nReading " + d.file("g.ped") + "...\nNumbers of " + c.dim + " mismatch!\n");
    }
}

TEST(GenoReadDeathTest, EveryMalformedLineStopsWithItsConditionAndPlace)
{
    struct Case {
        const char *what;
        int64_t I, M;
        std::string text;
        const char *cond;
        const char *where;  // place after the file name
        const char *why;    // part of the explanation
    };
    // The conditions are compared as text with the stop message, so rewording one in the reader
    // means changing it here too. This one counts the genotype section with its newline: for M = 3
    // it should be 12, and a fourth genotype makes it 16, reported at column 14 + 16 = 30.
    const char *ENDTEST = "(long)(p - buff) + 1 - junkCount == 4 * N";
    const char *CH1 = "ch1 >= '0' && ch1 <= '2'", *CH2 = "ch2 >= '0' && ch2 <= '2'";
    // A byte 255 in a signed char equals -1. On a later line it may end the genotypes early, but
    // text after it on the same line must cause a stop instead of being dropped or read as another
    // individual.
    const char *FF = "ch1 != (-1) || next == '\\n'";
    // The text followed by 'x' up to n bytes.
    auto pad_to = [](const std::string &text, size_t n) { return text + std::string(n - text.size(), 'x'); };
    // In the last case the length test alone would pass: five genotypes of three characters
    // without spaces, plus the newline, make 16 = 4 x 4. Only the count of genotypes shows that
    // the row would overrun M. For the cut piece, 2 + 991 + 24 bytes put the byte 255 at column
    // 1017, exactly the last byte of a piece.
    const Case cases[] = {
        {"line begins with a zero byte", 2, 3, G1 + std::string(1, '\0') + H2 + "1 1 1 2 2 2\n", "len > 0",
         "line 2, column 1", "zero byte"},
        {"fewer than six fields", 2, 3, G1 + "F2 I2 0 0 1\n", "spaces == 6", "line 2, column 13",
         "fewer than six leading fields"},
        {"fewer than six fields on the first line", 2, 3, "F1 I1 0 0\n" + G1, "spaces == 6", "line 1, column 11",
         "ends after 3 spaces"},
        {"empty line among the individuals", 3, 3, G1 + "\n" + G1, "spaces == 6", "line 2, column 2", "six"},
        {"tab-separated leading fields", 2, 3, G1 + "F2\tI2\t0\t0\t1\t2\t1 1 2 2 0 0\n", "spaces == 6",
         "line 2, column 27", "ends after 5 spaces"},
        {"carriage return on a later line", 2, 3, G1 + H2 + "1 1 1 2 2 2\r\n", CH1, "line 2, column 26",
         "carriage return"},
        {"two spaces between genotypes", 2, 3, G1 + H2 + "1 1  1 2 2 2\n", CH1, "line 2, column 19", "a space"},
        {"tab between genotypes", 2, 3, G1 + H2 + "1 1\t1 2 2 2\n", CH1, "line 2, column 18", "a tab"},
        {"first allele 3", 2, 3, G1 + H2 + "1 1 3 2 2 2\n", CH1, "line 2, column 19", "'3'"},
        {"zero byte where a genotype begins", 2, 3, G1 + H2 + "1 1 " + std::string(1, '\0') + "2 2 0 0\n", CH1,
         "line 2, column 19", "a zero byte"},
        {"zero byte as the separator", 2, 3, G1 + H2 + "1" + std::string(1, '\0') + "1 2 2 0 0\n", CH2,
         "line 2, column 16", "a zero byte"},
        {"second allele 3", 2, 3, G1 + H2 + "1 1 2 3 2 2\n", CH2, "line 2, column 21", "'3'"},
        {"byte 255 with text after it", 2, 3, G1 + H2 + "1 1 2 2 0 0\xff tail\n", FF, "line 2, column 26",
         "a space follows it"},
        // Padded to the line reader's piece of 6 x M + 999 bytes, the rest
        // of the physical line would read as a third individual.
        {"byte 255 and a second individual on the same line", 3, 3,
         G1 + pad_to(H2 + "1 1 2 2 0 0\xff", 6 * 3 + 999) + "F3 I3 0 0 1 2 1 1 1 1 1 1\n", FF, "line 2, column 26",
         "'x' follows it"},
        {"byte 255 at the end of a cut piece", 2, 3,
         G1 + "F2" + std::string(6 * 3 + 999 - 26, 'x') + " I2 0 0 1 2 1 1 2 2 0 0\xff\n", FF, "line 2, column 1017",
         "the end of the part that was read"},
        {"second allele byte 255", 2, 3, G1 + H2 + "1 1 2 \xff 2 2\n", "ch2 != (-1)", "line 2, column 21",
         "byte 255"},
        {"text ends at the separator", 2, 3, G1 + H2 + "1 1 2 2 0", CH2, "line 2, column 24", "end of the file"},
        {"last line without newline", 2, 3, G1 + H2 + "1 1 2 2 0 0", CH1, "line 2, column 26", "end of the file"},
        {"later line with a genotype too many", 2, 3, G1 + H2 + "1 1 2 2 0 0 1 1\n", ENDTEST, "line 2, column 30",
         "16 characters"},
        {"later line with a genotype too few", 2, 3, G1 + H2 + "1 1 2 2\n", ENDTEST, "line 2, column 22",
         "8 characters"},
        {"later line with a genotype too many and no spaces", 2, 4,
         H1 + "1 1 1 2 2 2 0 0\n" + H2 + "1 11 12 21 11 1\n", "ngeno <= N", "line 2, column 30",
         "5 genotypes, more than M = 4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        d.write("g.ped", c.text);
        const std::string fn = d.file("g.ped");
        std::vector<char *> ids(static_cast<size_t>(c.I));
        int32_t flag = 0;
        // The reader runs in a child process, since the expected stop exits with status 2. The
        // death test matches standard error only, so standard output is redirected there to let
        // the "Reading" line be checked together with the stop message.
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                loadaffy_flat(fn.c_str(), ids.data(), c.I, c.M, &flag);
            },
            testing::ExitedWithCode(2),
            HasAll({"\nReading " + fn + "...\n" + stop_head("loadaffy_flat", c.cond),
                    "in file " + fn + ", " + c.where + ": ", c.why}));
    }
}

TEST(GenoReadDeathTest, UnusableSizesAndMissingFile)
{
    TempDir d;
    d.write("g.ped", G1);
    const std::string fn = d.file("g.ped");
    char *ids[1];
    int32_t flag = 0;
    // Output is not redirected here, so the stop message itself has to arrive on standard error.
    EXPECT_EXIT(loadaffy_flat(fn.c_str(), ids, 1, -1, &flag), testing::ExitedWithCode(2),
                HasAll({stop_head("loadaffy_flat", "buff != ((void *)0)")}));
    EXPECT_EXIT(loadaffy_flat(fn.c_str(), ids, INT64_MAX / 100, 1000, &flag), testing::ExitedWithCode(2),
                HasAll({stop_head("loadaffy_flat", "out != ((void *)0)")}));
    // Eq demands the complete output: a missing file is reported before any "Reading" line, and
    // with status 255 where the other stops use 2.
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            loadaffy_flat(d.file("absent.ped").c_str(), ids, 1, 3, &flag);
        },
        testing::ExitedWithCode(255), testing::Eq("ERROR: Cannot find input genotype file. \n"));
}

// IDs far beyond 100 bytes per individual: the block grows, and the handles
// address one block in file order.
TEST(GenoRead, LongIdsGrowTheBlock)
{
    // Each ID takes 273 or 274 bytes, so the 40 of them with their terminators need 10990 bytes,
    // well above 4000 at 100 per individual.
    const int64_t I = 40, M = 2;
    std::string text;
    std::vector<std::string> want;
    for (int64_t i = 0; i < I; ++i) {
        std::string id = std::string(150, char('a' + i % 26)) + std::to_string(i) + " " + std::string(120, 'x') + " ";
        want.push_back(id);
        text += id + "0 0 1 2 1 2 0 0\n";
    }
    TempDir d;
    d.write("g.ped", text);
    std::vector<char *> ids(I);
    int32_t flag = 0;
    testing::internal::CaptureStdout();
    genomat G = loadaffy_flat(d.file("g.ped").c_str(), ids.data(), I, M, &flag);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(G, nullptr);
    for (int64_t i = 0; i < I; ++i) {
        // Compares contents, because one side is a std::string. A handle still pointing into the
        // block as it was before growing would show up here.
        EXPECT_EQ(ids[i], want[i]);
        if (i > 0) {
            // Both sides are char pointers, so this compares addresses: each ID must start right
            // after the terminator of the one before it.
            EXPECT_EQ(ids[i], ids[i - 1] + strlen(ids[i - 1]) + 1);
        }
        EXPECT_EQ(G[i][0], 1);
        EXPECT_EQ(G[i][1], 9);
    }
    freeids(ids.data(), I);
    freeaffy_flat(G);
}

// Random genotypes written with random separators, allele order and field
// widths; some lines in the accepted irregular forms. The second size has
// lines longer than the reader's read-ahead.
TEST(GenoRead, SeededRoundTripMatchesTheAlleles)
{
    // The fixed seed makes a failure repeatable. Adding, removing or reordering calls of rng
    // changes all the data that follows.
    std::mt19937 rng(20240611);
    // One entry in seven is 0, and 1 and 2 have three each.
    const char alleles[] = "0121212";  // missing less often than observed
    const char seps[] = " /-\tx";
    for (auto dims : {std::pair<int64_t, int64_t>{9, 7}, {28, 300000}}) {
        const int64_t I = dims.first, M = dims.second;
        SCOPED_TRACE(M);
        std::string text;
        // 40 spare bytes cover the ID and leading fields, at most 23 here, and the line ending.
        text.reserve(static_cast<size_t>(I * (4 * M + 40)));
        Rows want(I);
        std::vector<std::string> wantids;
        for (int64_t i = 0; i < I; ++i) {
            std::string id = "fam" + std::string(rng() % 5, 'f') + " ind" + std::to_string(i) + " ";
            wantids.push_back(id);
            std::string line = id + "0 0 " + std::to_string(rng() % 3) + " -9 ";
            line.reserve(static_cast<size_t>(4 * M + 40));
            want[i].reserve(static_cast<size_t>(M));
            // 1: the space after the first genotype in front of it; 2: a
            // byte 255 before the newline ends the section (not on the
            // first line, whose whole length is checked).
            int form = M >= 2 ? static_cast<int>(rng() % 4) : 0;
            if (form == 2 && i == 0) form = 0;
            if (form == 1) line += ' ';
            for (int64_t m = 0; m < M; ++m) {
                // One draw supplies both alleles and the separator as digits in base 7, 7 and 5.
                // For v = 100 they are 2, 0 and 2, which writes "2-0" and expects code 4.
                uint32_t v = rng();
                char a = alleles[v % 7], b = alleles[v / 7 % 7];
                want[i].push_back(code_of(a, b));
                line += a;
                line += seps[v / 49 % 5];
                line += b;
                // Form 1 already wrote this space in front, so leaving it out after the first
                // genotype keeps the section at 4M bytes with its newline, as the length checks
                // require.
                if (m + 1 < M && !(form == 1 && m == 0)) line += ' ';
            }
            // In form 2 the extra byte makes the section 4M + 1 bytes long, which on the first
            // line would be a marker mismatch.
            line += form == 2 ? "\xff\n" : "\n";
            text += line;
        }
        TempDir d;
        ReadResult r = read_text(d, text, I, M);
        ASSERT_TRUE(r.ok) << r.out;
        EXPECT_TRUE(r.codes == want);
        EXPECT_EQ(r.ids, wantids);
    }
}

} // namespace
