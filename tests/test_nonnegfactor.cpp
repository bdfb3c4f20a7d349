// The factorisation refinement: residual by hand, the reference sweeps of
// reference_kernels.h, and the invariants of a returned pair.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cpu_features.h"
#include "factorkernel.h"
#include "fixtures.h"
#include "nonnegfactor.h"
#include "reference_kernels.h"

namespace {

// The reference sweep of reference_kernels.h on copies of P and Q, `n` times.
struct RefSweeps {
    Mat P, Q;
    RefSweeps(const Mat &P0, const Mat &Q0) : P(P0), Q(Q0) {}
    // Each call continues from the P and Q the previous one left, so run(…, 1) three times equals
    // run(…, 3). It returns void because ASSERT_TRUE requires that; a failed check leaves only
    // this function, and the calling test goes on.
    void run(GenoData &d, const std::vector<int32_t> &ic, const std::vector<int32_t> &mc,
             const std::vector<int32_t> &pure, int n)
    {
        Mat gram(P.rows, P.rows);
        std::vector<double> num((size_t)P.rows), den((size_t)P.rows);
        for (int t = 0; t < n; t++)
            baseline::sweep(d.M, d.I, P.rows, d.G(), ic.data(), mc.data(), P.m, Q.m, pure.data(), gram.m, num.data(),
                            den.data());
        // Bitwise comparison would take a NaN on both sides for agreement.
        for (const Mat *X : {&P, &Q})
            for (int32_t k = 0; k < X->rows; k++)
                for (int64_t j = 0; j < X->cols; j++) ASSERT_TRUE(std::isfinite((*X)[k][j])) << k << "," << j;
    }
};

struct Problem {
    // Must stay declared before ic and mc: members are initialised in declaration order, and both
    // are counted from d.
    GenoData d;
    // pure[i] is -1 for a free individual; any other value is its population label, and its column
    // of Q is then held fixed.
    std::vector<int32_t> ic, mc, pure;
    Mat P, Q;
    Problem(int64_t I, int64_t M, int32_t K, uint64_t seed)
        : d(random_geno(I, M, K, seed, 0.05, 0.05)), ic(ind_counts(d)), mc(marker_counts(d)),
          pure((size_t)I, -1), P(K, M), Q(K, I)
    {
        random_start(P, Q, seed + 1);
    }
    // Refines P and Q in place and returns the residual of the refined pair. A flag of 1 makes 100
    // silent sweeps, 0 makes 1000 and prints one progress line.
    double run(int32_t flag)
    {
        return nonnegfactor(d.M, d.I, P.rows, d.G(), ic.data(), mc.data(), P.m, Q.m, pure.data(), flag);
    }
};

}  // namespace

TEST(Resid, HandCheckedValues)
{
    // Each observed allele adds (its value - p)^2 under the root. Code 2 at p = 0.5 has two
    // alleles of value 1, giving 2 * 0.25 = 0.5; code 4 at p = 0.25 has a single one, giving
    // 0.75^2 = 0.5625; code 9 is missing and adds nothing.
    struct Case {
        int code;
        double p, want;
    } cases[] = {{2, 0.5, std::sqrt(0.5)}, {9, 0.5, 0.0}, {1, 0.5, 0.0}, {3, 0.5, std::sqrt(0.25)},
                 {4, 0.25, std::sqrt(0.5625)}, {0, 0.1, std::sqrt(2 * 0.01)}};
    for (const Case &c : cases) {
        GenoData d = make_geno({{c.code}});
        Mat P(1, 1), Q(1, 1);
        P[0][0] = c.p;
        Q[0][0] = 1.0;
        EXPECT_DOUBLE_EQ(resid(P.m, Q.m, d.G(), 1, 1, 1), c.want) << "code " << c.code;
    }
}

TEST(Resid, IgnoresTheFitAtMissingGenotypes)
{
    // fit = 0.5 * P[0] + 0.5 * P[1]: exact at the observed genotypes, far off at the missing ones.
    GenoData d = make_geno({{1, 9, 2}, {9, 0, 4}});
    Mat P(2, 3), Q(2, 2);
    const double p[2][3] = {{0.4, 0.3, 1.0}, {0.6, 0.9, 1.0}};
    for (int k = 0; k < 2; k++)
        for (int m = 0; m < 3; m++) P[k][m] = p[k][m];
    Q[0][0] = Q[1][0] = Q[0][1] = Q[1][1] = 0.5;
    // Replaces the 0.3 and 0.9 set above, whose mix of 0.6 would leave a residual at code 0.
    P[0][1] = 0.0, P[1][1] = 0.0;  // individual 1, marker 1: code 0 needs fit 0
    // Exact zero is a fair demand: the mixes 0.2 + 0.3 and 0.5 + 0.5 carry no rounding error into
    // the sum.
    EXPECT_EQ(resid(P.m, Q.m, d.G(), 2, 3, 2), 0.0);
}

TEST(Nonnegfactor, ShortRunMatchesIndependentSweepsBitForBit)
{
    for (int32_t K : {1, 2, 4}) {
        Problem pr(19, 37, K, 100 + (uint64_t)K);
        pr.pure[2] = 0;
        pr.pure[7] = K - 1;
        // Copy the start before the run, which overwrites pr.P and pr.Q.
        RefSweeps ref(pr.P, pr.Q);
        testing::internal::CaptureStdout();
        const double r = pr.run(1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ref.run(pr.d, pr.ic, pr.mc, pr.pure, 100);
        EXPECT_TRUE(pr.P.same_bits(ref.P)) << "K=" << K;
        EXPECT_TRUE(pr.Q.same_bits(ref.Q)) << "K=" << K;
        // The returned value has to belong to the final pair, not to the one before the last
        // sweep.
        EXPECT_EQ(r, resid(pr.P.m, pr.Q.m, pr.d.G(), pr.d.I, pr.d.M, K));
    }
}

// The half-sweeps of every instruction set this processor runs: K beyond
// what one pass over the genotypes carries, marker and free-individual
// counts that fill no vector group exactly (and fewer than one group),
// labelled individuals between free ones.
TEST(FactorKernels, EveryInstructionSetMatchesIndependentSweepsBitForBit)
{
    const struct {
        int64_t I, M;
    } sizes[] = {{9, 5}, {45, 131}};
    // Counts up from 0 to the processor's own level, so no kernel runs that it cannot execute.
    // This relies on SimdLevel's values being consecutive and ascending.
    for (int32_t isa = 0; isa <= (int32_t)tarnix::cpu_simd_level(); isa++)
        for (const auto &sz : sizes)
            for (int32_t K = 1; K <= 7; K++) {
                Problem pr(sz.I, sz.M, K, 300 + (uint64_t)K);
                pr.pure[1] = 0;
                // With individual 1 also labelled, 7 of 9 and 43 of 45 individuals stay free.
                pr.pure[(size_t)sz.I - 2] = K - 1;
                RefSweeps ref(pr.P, pr.Q);
                Mat gram(K, K);
                std::vector<double> num((size_t)K), den((size_t)K);
                for (int t = 0; t < 3; t++) {
                    // One sweep spelled out, since the kernels are called directly here. The order
                    // matters: gram is shared, so it is formed from Q for the P update and formed
                    // again from the already truncated P for the Q update. Using a stale gram or
                    // an unclamped P would change the bits.
                    outmult_fast(pr.Q.m, K, sz.I, gram.m);
                    update_P_isa((tarnix::SimdLevel)isa, sz.M, sz.I, K, pr.d.G(), pr.mc.data(), pr.P.m, pr.Q.m, gram.m,
                                 num.data(), den.data());
                    truncate(pr.P.m, K, sz.M);
                    outmult_fast(pr.P.m, K, sz.M, gram.m);
                    update_Q_isa((tarnix::SimdLevel)isa, sz.M, sz.I, K, pr.d.G(), pr.ic.data(), pr.P.m, pr.Q.m,
                                 pr.pure.data(), gram.m, num.data(), den.data());
                    normalize(pr.Q.m, K, sz.I, pr.pure.data());
                    // Advances the reference by one sweep as well, so both sides have made three
                    // when they are compared.
                    ref.run(pr.d, pr.ic, pr.mc, pr.pure, 1);
                }
                const std::string what = std::string(tarnix::simd_level_name((tarnix::SimdLevel)isa)) + " I=" + std::to_string(sz.I) +
                                         " M=" + std::to_string(sz.M) + " K=" + std::to_string(K);
                EXPECT_TRUE(pr.P.same_bits(ref.P)) << what;
                EXPECT_TRUE(pr.Q.same_bits(ref.Q)) << what;
            }
}

TEST(Nonnegfactor, LongRunMakesExactlyOneThousandSweepsAndOneLine)
{
    // The same seed gives both problems the same data and the same start.
    Problem a(15, 30, 3, 7), b(15, 30, 3, 7);
    testing::internal::CaptureStdout();
    const double ra = a.run(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Initialization iteration 1000: estimating 10% completed...\n");
    double rb = 0;
    // Each short run resumes from the pair the last one left in place, so this also shows that
    // nothing but P and Q carries over between sweeps.
    for (int n = 0; n < 10; n++) rb = b.run(1);  // ten short runs: the same thousand sweeps
    EXPECT_TRUE(a.P.same_bits(b.P));
    EXPECT_TRUE(a.Q.same_bits(b.Q));
    EXPECT_EQ(ra, rb);
}

TEST(Nonnegfactor, ReturnedPairIsClampedNormalisedAndKeepsLabels)
{
    Problem pr(40, 80, 3, 55);
    pr.pure[0] = 1;
    pr.pure[5] = 2;
    // A labelled column need not be an indicator; it must come back untouched.
    pr.Q[0][5] = 0.25, pr.Q[1][5] = 0.0, pr.Q[2][5] = 0.75;
    // Taken after the hand-set column, so the comparison below covers it along with individual 0's
    // random one.
    Mat before(pr.Q);
    pr.run(1);
    for (int32_t k = 0; k < 3; k++)
        for (int64_t m = 0; m < pr.d.M; m++) {
            EXPECT_GE(pr.P[k][m], 0.01);
            EXPECT_LE(pr.P[k][m], 0.99);
        }
    for (int64_t i = 0; i < pr.d.I; i++) {
        if (pr.pure[i] != -1) {
            for (int32_t k = 0; k < 3; k++) EXPECT_EQ(pr.Q[k][i], before[k][i]);
            continue;
        }
        double s = 0;
        for (int32_t k = 0; k < 3; k++) {
            // Strictly positive: an update that multiplies could never raise a share again once it
            // reached zero.
            EXPECT_GT(pr.Q[k][i], 0.0);
            s += pr.Q[k][i];
        }
        EXPECT_NEAR(s, 1.0, 1e-14);
    }
}

// With one population, normalising turns every share into 1, so the best P for a marker is simply
// its observed frequency, clamped to [0.01, 0.99].
TEST(Nonnegfactor, OnePopulationFitsObservedFrequencies)
{
    Problem pr(30, 25, 1, 3);
    pr.run(1);
    for (int64_t i = 0; i < pr.d.I; i++) EXPECT_EQ(pr.Q[0][i], 1.0);
    for (int64_t m = 0; m < pr.d.M; m++) {
        double twos = 0;
        for (int64_t i = 0; i < pr.d.I; i++) twos += wtfreqmap[pr.d.rows[i][m]];
        const double f = std::min(0.99, std::max(0.01, twos / pr.mc[m]));
        // A tolerance, because the sweeps reach this ratio through repeated products rather than
        // one division.
        EXPECT_NEAR(pr.P[0][m], f, 1e-12) << m;
    }
}

TEST(Nonnegfactor, PopulationWithoutWeightStaysFinite)
{
    // Everybody labelled with population 0: population 1 gets 0 / 0 updates.
    Problem pr(12, 20, 2, 9);
    for (int64_t i = 0; i < pr.d.I; i++) {
        pr.pure[i] = 0;
        pr.Q[0][i] = 1.0, pr.Q[1][i] = 0.0;
    }
    Mat P1(pr.P);
    const double r = pr.run(1);
    EXPECT_TRUE(std::isfinite(r));
    for (int64_t m = 0; m < pr.d.M; m++) {
        EXPECT_TRUE(std::isfinite(pr.P[0][m]));
        // With no weight to learn from, population 1 must keep its starting frequencies, changed
        // only by the clamp.
        EXPECT_EQ(pr.P[1][m], std::min(0.99, std::max(0.01, P1[1][m])));
    }
}

TEST(Nonnegfactor, TruncateBoundaries)
{
    Mat P(1, 6);
    // The bounds themselves must come back unchanged, values beyond them move onto the nearer
    // bound, and NaN passes through instead of being turned into a bound.
    const double in[] = {0.99, 0.01, 0.995, 0.005, 0.5, NAN};
    const double out[] = {0.99, 0.01, 0.99, 0.01, 0.5, NAN};
    for (int m = 0; m < 6; m++) P[0][m] = in[m];
    truncate(P.m, 1, 6);
    // Stops before the last entry, as NaN never compares equal, even to itself.
    for (int m = 0; m < 5; m++) EXPECT_EQ(P[0][m], out[m]);
    EXPECT_TRUE(std::isnan(P[0][5]));
}
