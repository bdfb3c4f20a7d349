// The classic program's size limits: the longest leading fields a PED line
// can carry (docs/limits.md states it), and a run whose matrices cannot fit
// in memory, which must fail at once instead of allocating until the
// machine runs out.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "input_testutil.h"
#include "runmemory.h"
#include "tarnixSNP.h"

namespace {

// A PED line whose six leading fields take exactly `header` bytes (the
// family ID padded), followed by M genotypes "1 1".
std::string line_with_header(int64_t header, int64_t M, const std::string &iid)
{
    const std::string rest = " " + iid + " 0 0 1 2 ";
    std::string line = "F" + std::string(static_cast<size_t>(header) - 1 - rest.size(), 'x') + rest;
    for (int64_t m = 0; m < M; ++m) line += m + 1 < M ? "1 1 " : "1 1\n";
    return line;
}

// The reader takes a line in pieces of 6 x M + 999 bytes, and the genotype
// section is 4 x M bytes with its newline, so the leading fields may take
// 2 x M + 999 bytes and no more, on the first line as on the others.
TEST(ClassicLimits, LeadingFieldsUpToTwiceMPlus999Bytes)
{
    for (int64_t M : {6, 500}) {
        SCOPED_TRACE(M);
        const int64_t most = 2 * M + 999;
        TempDir d;
        d.write("g.ped", line_with_header(most, M, "I1") + line_with_header(most, M, "I2"));
        std::vector<char *> ids(2);
        int32_t flag = 0;
        testing::internal::CaptureStdout();
        genomat G = loadaffy_flat(d.file("g.ped").c_str(), ids.data(), 2, M, &flag);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(G, nullptr);
        EXPECT_EQ(strlen(ids[1]), static_cast<size_t>(most - 8));  // "FID IID " without "0 0 1 2 "
        freeids(ids.data(), 2);
        freeaffy_flat(G);

        // One byte more: on the first line the marker count looks wrong,
        // on a later line the cut piece lacks its six fields' end.
        d.write("g.ped", line_with_header(most + 1, M, "I1"));
        testing::internal::CaptureStdout();
        EXPECT_EQ(loadaffy_flat(d.file("g.ped").c_str(), ids.data(), 1, M, &flag), nullptr);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Numbers of markers mismatch!"), std::string::npos);
        d.write("g.ped", line_with_header(most, M, "I1") + line_with_header(most + 1, M, "I2"));
        const std::string fn = d.file("g.ped");
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                loadaffy_flat(fn.c_str(), ids.data(), 2, M, &flag);
            },
            testing::ExitedWithCode(2), HasAll({"in file " + fn + ", line 2, column "}));
    }
}

// K = 2^31 - 1 on three individuals: P alone would be 2^31 rows. The run
// ends before any estimation with the allocation diagnostic and status 1,
// and writes nothing.
TEST(ClassicLimits, RunTooLargeForMemoryFailsAtOnce)
{
    TempDir d;
    d.write("g.ped", "F1 I1 0 0 1 2 1 1 1 2\nF2 I2 0 0 1 2 2 2 1 2\nF3 I3 0 0 1 2 1 1 2 2\n");
    d.write("run.par", "MaxIter = 10\nK = 2147483647\nM = 2\nI = 3\nNout = 1\nstep = 10\n"
                       "GenotypeFile = g.ped\nIndividualFile = NONE\nprintP = 0\nSeed = 1\n");
    RunResult r = run_tarnix(d, {"run.par"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Numerical Recipes run-time error...\nallocation failure: K = 2147483647, M = 2, I = 3 "
                         "and MaxIter = 10 need about "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("this process can be given\n...now exiting to system...\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("seed ="), std::string::npos);
    EXPECT_EQ(d.list(), (std::vector<std::string>{"g.ped", "run.par"}));
}

// The estimate must cover the matrices the run really makes (P, the two Q
// and the K x K table grow with K x M, K x I and K x K), and saturate
// instead of wrapping where those products pass 64 bits.
TEST(ClassicLimits, RunMemoryEstimate)
{
    const uint64_t small = run_memory_bytes(3, 13928, 324, 10000);
    EXPECT_GE(small, 324ull * 13928 + 3ull * 13928 * 8 + 2ull * 3 * 324 * 8 + 10001ull * 8);
    EXPECT_LT(small, 64ull << 20);  // the bundled-size runs need a few MiB
    EXPECT_GE(run_memory_bytes(100000, 10, 10, 0), 100000ull * 100000 * 8);
    EXPECT_EQ(run_memory_bytes(2147483647, 2147483647, 2147483647, 2147483647), UINT64_MAX);
}

}  // namespace
