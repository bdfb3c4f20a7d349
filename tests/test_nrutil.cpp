// Index-range arrays: zero fill, empty ranges, and the allocation failure
// diagnostic with exit status 1.
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "nrutil.h"
#include "sanitizer_build.h"


namespace {

TEST(Nrutil, FreshArraysAreZero)
{
    double *v = dvector(0, 4);
    int32_t *iv = ivector(0, 4);
    for (int32_t i = 0; i <= 4; i++) {
        EXPECT_EQ(v[i], 0.0);
        EXPECT_EQ(iv[i], 0);
    }
    free_dvector(v, 0, 4);
    free_ivector(iv, 0, 4);

    double **m = dmatrix(0, 1, 0, 2);
    for (int32_t r = 0; r <= 1; r++)
        for (int32_t c = 0; c <= 2; c++) EXPECT_EQ(m[r][c], 0.0);
    EXPECT_NE(m[0], m[1]);
    m[0][2] = 1.0;  // rows are separate blocks: writing one leaves the other
    EXPECT_EQ(m[1][0], 0.0);
    free_dmatrix(m, 0, 1, 0, 2);
}

TEST(Nrutil, EmptyRangesAreValid)
{
    double *v = dvector(0, -1);
    int32_t *iv = ivector(0, -1);
    double **m = dmatrix(0, 2, 0, -1);
    double **none = dmatrix(0, -1, 0, 5);
    EXPECT_NE(v, nullptr);
    EXPECT_NE(iv, nullptr);
    EXPECT_NE(m, nullptr);
    EXPECT_NE(none, nullptr);
    free_dvector(v, 0, -1);
    free_ivector(iv, 0, -1);
    free_dmatrix(m, 0, 2, 0, -1);
    free_dmatrix(none, 0, -1, 0, 5);
}

// Virtual memory the process holds now, in bytes.
uint64_t address_space_now()
{
    FILE *f = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f != nullptr) {
        if (fscanf(f, "%lu", &pages) != 1) pages = 0;
        fclose(f);
    }
    return (uint64_t)pages * 4096u;
}

// In the (forked) death-test child: caps the address space at what is in use
// plus `room` bytes, so that the next large request fails for real.
void cap_address_space(uint64_t room)
{
    struct rlimit lim;
    lim.rlim_cur = lim.rlim_max = address_space_now() + room;
    setrlimit(RLIMIT_AS, &lim);
}

std::string diagnostic(const char *text)
{
    return std::string("^Numerical Recipes run-time error\\.\\.\\.\n") + text +
           "\n\\.\\.\\.now exiting to system\\.\\.\\.\n$";
}

struct FailCase {
    const char *what;
    std::function<void()> alloc;
    const char *text;  // as a regular expression
};

constexpr uint64_t MiB = 1024 * 1024;
constexpr int32_t ROW = 64 * 1024 * 1024 - 1;  // columns 0..ROW: 512 MiB per row

TEST(NrutilDeathTest, AllocationFailureDiagnostic)
{
#ifdef TARNIX_ASAN
    GTEST_SKIP() << "the address-space cap cannot work under AddressSanitizer's shadow memory";
#endif
    const FailCase cases[] = {
        {"dvector", [] { cap_address_space(64 * MiB); dvector(0, INT32_MAX - 1); },
         "allocation failure in dvector\\(\\)"},
        {"ivector", [] { cap_address_space(64 * MiB); ivector(0, INT32_MAX - 1); },
         "allocation failure in ivector\\(\\)"},
        {"dmatrix row table", [] { cap_address_space(64 * MiB); dmatrix(0, INT32_MAX - 1, 0, 0); },
         "allocation failure 1 in dmatrix\\(\\)"},
        // Room for two rows of 512 MiB and some slack: the third row fails.
        {"dmatrix third row", [] { cap_address_space(2 * 513 * MiB + 64 * MiB); dmatrix(0, 3, 0, ROW); },
         "allocation failure 2 in dmatrix\\(\\)"},
    };
    for (const FailCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(c.alloc(), testing::ExitedWithCode(1), diagnostic(c.text));
    }
}

TEST(NrutilDeathTest, NrerrorWritesThreeLinesAndExits1)
{
    EXPECT_EXIT(nrerror("some message"), testing::ExitedWithCode(1), diagnostic("some message"));
}

}  // namespace
