// Q file names, the Q file format and the percent of the schedule. Write
// failures are run end to end in test_run_e2e.cpp.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"
#include "nrutil.h"
#include "tarnixSNP.h"
#include "tarnixSNP_output.h"

namespace {

// An index of zero or more gives the intermediate form: "Q", K in plain digits, then the index
// padded with zeros to at least four digits. K = 3 with index 12 gives Q30012.txt, while 12345 is
// wider than the padding and is kept whole.
TEST(QFiles, IntermediateNames)
{
    struct {
        int32_t K, index;
        const char *name;
    } cases[] = {
        {3, 0, "Q30000.txt"}, {3, 12, "Q30012.txt"}, {3, 12345, "Q312345.txt"}, {12, 3, "Q120003.txt"},
    };
    for (const auto &c : cases) EXPECT_EQ(qfile_name(c.K, "ignored.ped", c.index), c.name);
}

// Index -1 selects the final form, built from the genotype file's name. A dot that starts the last
// component is part of the name, so ".ped" stays whole.
TEST(QFiles, FinalNames)
{
    struct {
        const char *genofn, *name;
    } cases[] = {
        {"geno.ped", "geno_result.txt"},
        {"geno", "geno_result.txt"},
        {"data/geno.ped", "data/geno_result.txt"},
        {"a.b.c", "a.b_result.txt"},
        {"geno.", "geno_result.txt"},
        {".ped", ".ped_result.txt"},
        {"./geno", "./geno_result.txt"},
        // The dot is looked for in the last path component only.
        {"run.1/geno", "run.1/geno_result.txt"},
        {"../geno", "../geno_result.txt"},
        {"run.1/.hidden", "run.1/.hidden_result.txt"},
        {"run.1/x.y.ped", "run.1/x.y_result.txt"},
        {"/abs.d/g.ped", "/abs.d/g_result.txt"},
    };
    for (const auto &c : cases) EXPECT_EQ(qfile_name(3, c.genofn, -1), c.name) << c.genofn;
}

TEST(QFiles, PercentRoundsHalfAwayFromZero)
{
    // Half-to-even rounding would turn 2.5 into 2, so the 25 case tells the two rules apart. In
    // the last case 100 * i does not fit in 32 bits.
    struct {
        int32_t i;
        int64_t MaxIter;
        int32_t percent;
    } cases[] = {
        {5, 1000, 1},  // 0.5
        {15, 1000, 2}, // 1.5
        {25, 1000, 3}, // 2.5
        {666, 1000, 67},
        {100, 1000, 10},
        {1, 3, 33},
        {2, 3, 67},
        {4, 1000, 0},
        {2147483646, 2147483647, 100},
    };
    for (const auto &c : cases) EXPECT_EQ(percent_done(c.i, c.MaxIter), c.percent) << c.i << "/" << c.MaxIter;
}

// A small Q whose %g renderings cover the cases that matter.
struct SmallQ {
    static constexpr int32_t K = 2, I = 3;
    // Indexed [component][individual] with inclusive bounds, which the destructor must repeat.
    double **Q = dmatrix(0, K - 1, 0, I - 1);
    char id0[8] = "F1 I1 ", id1[8] = "F2 I2 ", id2[12] = "FAM3 IND3 ";
    char *ids[3] = {id0, id1, id2};
    SmallQ()
    {
        Q[0][0] = 0.25, Q[1][0] = 0.75;
        Q[0][1] = 1.0 / 3.0, Q[1][1] = 1e-7;
        Q[0][2] = 1.0, Q[1][2] = 0.0;
    }
    ~SmallQ() { free_dmatrix(Q, 0, K - 1, 0, I - 1); }
};

TEST(QFiles, FormatOfDumpqto)
{
    TempDir d;
    SmallQ q;
    std::string fn = d.file("Q.txt");
    // Longer leftovers would show if the file were appended to or overwritten without truncation.
    d.write("Q.txt", "stale content that must disappear\n");
    dumpqto(SmallQ::K, q.ids, fn.c_str(), q.Q, SmallQ::I);
    // Each value is followed by a space, the last one included.
    EXPECT_EQ(d.read("Q.txt"), "F1 I1 : 0.25 0.75 \nF2 I2 : 0.333333 1e-07 \nFAM3 IND3 : 1 0 \n");
}

}  // namespace
