// The dimension count: its estimates of M and I for the layouts users get
// wrong, its messages, and its stops.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "input_testutil.h"
#include "input_text.h"
#include "tarnixSNP.h"

namespace {

// Both counts start at -1, which no case expects, so a count that is never written shows up as a
// mismatch.
struct Count {
    int64_t M = -1, I = -1;
    std::string out;
};

// Runs the count on `text` saved as g.ped in `d`, replacing an earlier g.ped there. Standard
// output is captured around the call alone, so `out` holds exactly what the count printed.
Count count_text(const TempDir &d, const std::string &text)
{
    d.write("g.ped", text);
    Count c;
    testing::internal::CaptureStdout();
    CountMatParam(d.file("g.ped").c_str(), &c.M, &c.I);
    c.out = testing::internal::GetCapturedStdout();
    return c;
}

// A well-formed file: `I` lines of six fields and `M` genotypes "1 2" (the
// alleles separated by `sep`).
std::string ped(int64_t I, int64_t M, const char *eol = "\n", const char *sep = " ")
{
    // Two characters per genotype and no separators; ped_text gets those from `eol` and `sep`. M =
    // 4 gives "12121212", the same for each individual.
    std::string row;
    for (int64_t m = 0; m < M; ++m) row += "12";
    return ped_text(std::vector<std::string>((size_t)I, row), {eol, sep});
}

TEST(DimCount, EstimatesForCommonLayouts)
{
    struct Case {
        const char *what;
        std::string text;
        int64_t M, I;
    };
    // 20 bytes read through the first line's end: later pieces hold at
    // most 256 + 20 - 1 = 275 bytes.
    const std::string first = "F I 0 0 1 2 1 1 2 2\n";
    const Case cases[] = {
        {"well-formed", ped(3, 4), 4, 3},
        {"an empty line after the last individual", ped(3, 4) + "\n", 4, 4},
        {"CR LF line ends", ped(3, 4, "\r\n"), 4, 3},
        {"slash between the alleles", ped(2, 3, "\n", "/"), 4, 2},
        {"no genotypes after the sixth space", "F I 0 0 1 2 \nG J 0 0 1 2 \n", 0, 2},
        {"the six spaces span two lines", "A B C\nD E F G 1 1 2 2\n", 2, 1},
        {"a later line 255 bytes longer than the first is one piece", first + std::string(274, '1') + "\n", 2, 2},
        {"one byte more makes two pieces", first + std::string(275, '1') + "\n", 2, 3},
        {"600 bytes make three", first + std::string(599, '1') + "\n", 2, 4},
        {"a byte 255 ends the first line's count", "F I 0 0 1 2 1 1\xff" "2 2\nG J 0 0 1 2 1 1 2 2\n", 1, 3},
        {"fewer than six spaces in all", "a b c\nd e\n", 0, 1},
        {"empty file", "", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        Count r = count_text(d, c.text);
        EXPECT_EQ(r.M, c.M);
        EXPECT_EQ(r.I, c.I);
    }
}

TEST(DimCount, ReportText)
{
    TempDir d;
    Count r = count_text(d, ped(3, 4));
    // Compares the whole output, so uneven spacing such as "M=4" beside "I = 3" and the trailing
    // blanks count too.
    EXPECT_EQ(r.out,
              "\nCounting the numbers of markers and individuals ...\n"
              "It appears that the genotype data file consists of M=4 markers and I = 3 individuals. \n"
              "Please check that these parameters are correctly specified in the parameter file. \n"
              "For more information, please refer to the instruction.\n");
}

TEST(DimCountDeathTest, Stops)
{
    TempDir d;
    d.write("z.ped", ped(1, 2) + std::string(1, '\0') + "rest\n");
    const std::string z = d.file("z.ped"), absent = d.file("absent.ped");
    // Left unset: the calls run in the death test's child process, and the parent never reads
    // them.
    int64_t M, I;
    EXPECT_EXIT(CountMatParam(z.c_str(), &M, &I), testing::ExitedWithCode(2),
                HasAll({stop_head("CountMatParam", "len > 0"), "in file " + z + ", line 2, column 1: "}));
    EXPECT_EXIT(CountMatParam(absent.c_str(), &M, &I), testing::ExitedWithCode(2),
                HasAll({stop_head("CountMatParam", "f != ((void *)0)"), "in file " + absent}));
}

} // namespace
