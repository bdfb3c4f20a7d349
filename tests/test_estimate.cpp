// Starting values and the EM step: hand-checkable cases, identities, and a
// comparison with the reference step of reference_kernels.h.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "nrutil.h"
#include "reference_kernels.h"
#include "emkernel.h"
#include "cpu_features.h"
#include "tarnixSNP.h"

namespace {

// Allele totals per individual as doubles, the form EMstep takes. InitPFollowsTheClosedForm
// expects initP to fill its own totals with these same counts.
std::vector<double> totals(GenoData &d)
{
    std::vector<int32_t> c = ind_counts(d);
    return std::vector<double>(c.begin(), c.end());
}

// Runs the program's EMstep on copies of P and Qold.
struct EMRun {
    // Log-likelihood at the P and Q passed in, not at the updated ones returned beside it.
    double L;
    Mat P, Qnew;
    // Population index of a labelled or fixed individual, -1 for one whose proportions are
    // estimated. EMstep can turn a -1 into an index.
    std::vector<int32_t> pure;
};

// EMstep overwrites P in place, so the step works on copies and callers can feed the same start to
// a second run and compare.
EMRun run_emstep(int32_t K, GenoData &d, const std::vector<double> &total, const Mat &P0, const Mat &Qold,
                 int32_t t, std::vector<int32_t> pure)
{
    EMRun r{0.0, Mat(P0), Mat(K, d.I), pure};
    Mat Qo(Qold);
    // Scratch space of K entries each; nothing is read from it afterwards.
    std::vector<double> A((size_t)K), B((size_t)K), W((size_t)K);
    r.L = EMstep(K, d.G(), total.data(), r.P.m, r.Qnew.m, Qo.m, A.data(), B.data(), W.data(), t, d.M, d.I,
                 r.pure.data());
    // The whole step must read the previous proportions, so even a changed bit in the old Q counts
    // as a failure.
    EXPECT_TRUE(Qo.same_bits(Qold)) << "EMstep wrote the old Q";
    return r;
}

// The same on the reference step of reference_kernels.h.
EMRun ref_emstep(int32_t K, GenoData &d, const std::vector<double> &total, const Mat &P0, const Mat &Qold, int32_t t,
                 std::vector<int32_t> pure)
{
    EMRun r{0.0, Mat(P0), Mat(K, d.I), pure};
    Mat Qo(Qold);
    std::vector<double> A((size_t)K), B((size_t)K), W((size_t)K);
    // Same arguments in the same order as the program's EMstep, so any difference between the two
    // results comes from the step itself.
    r.L = baseline::EMstep(K, d.G(), total.data(), r.P.m, r.Qnew.m, Qo.m, A.data(), B.data(), W.data(), t, d.M,
                           d.I, r.pure.data());
    return r;
}

}  // namespace

TEST(EMstep, MatchesIndependentTranscriptionBitForBit)
{
    // The two K = 3 cases share genotypes and starting values, because the seeds depend on K
    // alone. They differ in their labels and in t, 99 against 100, the last iteration with
    // pseudo-counts and the first without.
    struct Case {
        int32_t K;
        int32_t t;
        double missing, half;
        int labelled_every;  // every n-th individual labelled (0: none)
    } cases[] = {{1, 0, 0.0, 0.0, 0}, {2, 5, 0.1, 0.1, 0}, {3, 99, 0.05, 0.05, 4}, {3, 100, 0.05, 0.05, 3},
                 {4, 300, 0.2, 0.1, 2}, {7, 150, 0.05, 0.05, 5}, {17, 3, 0.05, 0.0, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE("K=" + std::to_string(c.K) + " t=" + std::to_string(c.t));
        GenoData d = random_geno(23, 41, c.K, 7 + (uint64_t)c.K, c.missing, c.half);
        Mat P(c.K, d.M), Q(c.K, d.I);
        random_start(P, Q, 11);
        std::vector<int32_t> pure((size_t)d.I, -1);
        // The test on labelled_every comes first because a step of 0 would never advance i. With K
        // = 3 and every fourth labelled, individuals 0, 4, 8, 12 get populations 0, 1, 2, 0.
        for (int64_t i = 0; c.labelled_every > 0 && i < d.I; i += c.labelled_every) pure[(size_t)i] = (int32_t)(i % c.K);
        std::vector<double> total = totals(d);
        EMRun got = run_emstep(c.K, d, total, P, Q, c.t, pure);
        EMRun want = ref_emstep(c.K, d, total, P, Q, c.t, pure);
        // Exact equality, here and below, means that EMstep must round as the reference does;
        // reordering a sum in it can fail this test.
        EXPECT_EQ(got.L, want.L);
        EXPECT_EQ(got.pure, want.pure);
        for (int32_t k = 0; k < c.K; k++) {
            for (int64_t m = 0; m < d.M; m++) ASSERT_EQ(got.P[k][m], want.P[k][m]) << k << "," << m;
            for (int64_t i = 0; i < d.I; i++) ASSERT_EQ(got.Qnew[k][i], want.Qnew[k][i]) << k << "," << i;
        }
    }
}

TEST(EMstep, PopulationOrderDoesNotMatter)
{
    const int32_t K = 3;
    // Population k of the permuted run is population perm[k] of the first, so results are compared
    // as b[k] against a[perm[k]].
    const int perm[K] = {2, 0, 1};
    GenoData d = random_geno(30, 50, K, 3, 0.05, 0.02);
    Mat P(K, d.M), Q(K, d.I), Pp(K, d.M), Qp(K, d.I);
    random_start(P, Q, 5);
    for (int32_t k = 0; k < K; k++) {
        for (int64_t m = 0; m < d.M; m++) Pp[k][m] = P[perm[k]][m];
        for (int64_t i = 0; i < d.I; i++) Qp[k][i] = Q[perm[k]][i];
    }
    std::vector<double> total = totals(d);
    std::vector<int32_t> pure((size_t)d.I, -1);
    EMRun a = run_emstep(K, d, total, P, Q, 120, pure), b = run_emstep(K, d, total, Pp, Qp, 120, pure);
    // Sums over populations run in another order here and round differently, hence tolerances
    // instead of equal bits.
    EXPECT_NEAR(a.L, b.L, 1e-9 * std::fabs(a.L));
    for (int32_t k = 0; k < K; k++) {
        for (int64_t m = 0; m < d.M; m++) EXPECT_NEAR(b.P[k][m], a.P[perm[k]][m], 1e-12);
        for (int64_t i = 0; i < d.I; i++) EXPECT_NEAR(b.Qnew[k][i], a.Qnew[perm[k]][i], 1e-12);
    }
}

TEST(EMstep, SweepOverMarkerRangesEqualsWholeSweep)
{
    const int32_t K = 3;
    GenoData d = random_geno(17, 60, K, 9, 0.1, 0.05);
    Mat P(K, d.M), Q(K, d.I);
    random_start(P, Q, 2);
    std::vector<int32_t> pure((size_t)d.I, -1);
    pure[3] = 1;
    std::vector<double> total = totals(d);
    EMRun whole = run_emstep(K, d, total, P, Q, 7, pure);

    Mat P2(P), Qn(K, d.I);
    // EMsweep adds to the new Q, so estimated individuals must start at zero, while a labelled
    // one, here individual 3, carries its old column over.
    for (int64_t i = 0; i < d.I; i++)
        for (int32_t k = 0; k < K; k++) Qn[k][i] = pure[(size_t)i] >= 0 ? Q[k][i] : 0.0;
    double L = 0.0;
    const int64_t cuts[] = {0, 13, 14, 40, d.M};  // ranges of 13, 1, 26 and 20 markers
    // Each call continues from the L and the Q sums of the one before, so the ranges must follow
    // in marker order for the rounding to match. EMsweep is not given the allele totals, so Qn
    // stays unscaled and only L and P are compared with the whole step.
    for (int r = 0; r < 4; r++)
        L = EMsweep(K, d.G(), P2.m, Qn.m, Q.m, 7, cuts[r], cuts[r + 1], d.I, pure.data(), L);
    EXPECT_EQ(L, whole.L);
    EXPECT_TRUE(P2.same_bits(whole.P));
}

// Every sweep this CPU can run (AVX-512, AVX2, none) must give the bits of
// the sweep without vector instructions, including at ragged block ends and
// for a K the vector code does not specialise.
TEST(EMstep, VectorAndPortableSweepsAgree)
{
    using Sweep = std::function<double(int32_t, genomat, double **, double **, double **, int32_t, int64_t, int64_t,
                                       int64_t, const int32_t *, double)>;
    std::vector<std::pair<std::string, Sweep>> paths = {{"dispatched", EMsweep}};
    // Levels above the CPU's own would run instructions it lacks. Level 0 is not listed, since the
    // reference below is EMsweep_portable.
    for (int level = 1; level <= (int)tarnix::cpu_simd_level(); level++) {
        // A copy per iteration, captured by value, because the stored function is called after
        // this loop has ended.
        const tarnix::SimdLevel l = (tarnix::SimdLevel)level;
        paths.push_back({tarnix::simd_level_name(l), [l](auto... a) { return EMsweep_on(l, a...); }});
    }
    for (int32_t K : {1, 2, 3, 6, 7}) {
        // 37 individuals and 203 markers are multiples of neither 4 nor 8, so both dimensions
        // leave a remainder at either vector width.
        GenoData d = random_geno(37, 203, K, 40 + (uint64_t)K, 0.05, 0.05);
        Mat P(K, d.M), Q(K, d.I);
        random_start(P, Q, 5);
        // Exact 0 and 1 frequencies make some mixture probabilities 0.
        for (int64_t m = 0; m < d.M; m += 7) P[0][m] = m % 2 ? 1.0 : 0.0;
        std::vector<int32_t> pure((size_t)d.I, -1);
        pure[4] = 0;
        // Runs one sweep over all markers into a fresh Q. Column 4 belongs to the labelled
        // individual and has to be filled in beforehand, as a sweep does not do it.
        auto run = [&](Sweep f, Mat &Pw, Mat &Qw) {
            for (int32_t k = 0; k < K; k++) Qw[k][4] = Q[k][4];
            return f(K, d.G(), Pw.m, Qw.m, Q.m, 20, 0, d.M, d.I, pure.data(), 0.0);
        };
        Mat Pp(P), Qp(K, d.I);
        const double Lp = run(EMsweep_portable, Pp, Qp);
        for (const auto &path : paths) {
            SCOPED_TRACE(path.first + " K=" + std::to_string(K));
            Mat Pv(P), Qv(K, d.I);
            EXPECT_EQ(run(path.second, Pv, Qv), Lp);
            EXPECT_TRUE(Pv.same_bits(Pp));
            EXPECT_TRUE(Qv.same_bits(Qp));
        }
    }
}

TEST(EMstep, PseudoCountsEndAtIteration100AndEmptyTallyGivesHalf)
{
    // K = 2, one individual labelled with population 0, code 2 at the
    // marker; population 1 receives no copy at all.
    GenoData d = make_geno({{2}, {2}});
    Mat P(2, 1), Q(2, 2);
    P[0][0] = P[1][0] = 0.3;
    Q[0][0] = Q[0][1] = 1.0;
    std::vector<double> total = {2.0, 2.0};
    std::vector<int32_t> pure = {0, 0};
    EMRun t99 = run_emstep(2, d, total, P, Q, 99, pure);
    // Population 0 tallies 2 + 2 copies, all allele 2, giving 4.02 / 4.04, about 0.995. Population
    // 1 has only the pseudo-counts, 0.02 / 0.04 = 0.5.
    EXPECT_EQ(t99.P[0][0], (0.01 * 2 + 2.0 + 2.0) / (0.02 * 2 + 2.0 + 2.0));
    EXPECT_EQ(t99.P[1][0], (0.01 * 2) / (0.02 * 2));
    EMRun t100 = run_emstep(2, d, total, P, Q, 100, pure);
    // Without pseudo-counts population 0 gives 4 / 4 = 1, while population 1 would be 0 / 0 and
    // gets 0.5 instead.
    EXPECT_EQ(t100.P[0][0], 1.0);
    EXPECT_EQ(t100.P[1][0], 0.5);
    // Four copies at the incoming frequency 0.3, about -4.816; the updated frequency of 1 plays no
    // part.
    EXPECT_EQ(t100.L, 2 * (2 * log(0.3)));
}

// With K = 1 and a labelled individual, L depends on the single frequency directly, held within
// 1e-6 and 0.999999. Codes 3 and 4 carry one copy and so give one logarithm, code 9 gives none,
// and 0.25 lies inside the bounds and is used as it is.
TEST(EMstep, LabelledFrequenciesAreClamped)
{
    struct Case {
        int code;
        // The expected values spell out 1 - 0.999999 because that difference is not the same
        // double as 1e-6, and the comparison is exact.
        double p, want;
    } cases[] = {{2, 0.0, 2 * log(1e-6)},        {0, 1.0, 2 * log(1 - 0.999999)}, {1, 0.0, log(1e-6) + log(1 - 1e-6)},
                 {4, 1e-9, log(1e-6)},           {3, 1.0, log(1 - 0.999999)},     {9, 0.0, 0.0},
                 {1, 0.25, log(0.25) + log(0.75)}};
    for (const Case &c : cases) {
        GenoData d = make_geno({{c.code}});
        Mat P(1, 1), Q(1, 1);
        P[0][0] = c.p;
        Q[0][0] = 1.0;
        EMRun r = run_emstep(1, d, {2.0}, P, Q, 200, {0});
        EXPECT_EQ(r.L, c.want) << "code " << c.code << " p " << c.p;
    }
}

TEST(EMstep, FixingRuleIsStrictlyAboveThreshold)
{
    // One estimated individual with one copy "1" (code 3) where both
    // frequencies are 0: its weights are exactly its old Q column (a, 1 - a),
    // whose sum is exactly 1, and with an allele total of 1 the new
    // proportion is exactly a.
    for (double a : {0.999999, 0.9999991, 0.5}) {
        GenoData d = make_geno({{3}});
        Mat P(2, 1), Q(2, 1);
        Q[0][0] = a;
        Q[1][0] = 1.0 - a;
        EMRun r = run_emstep(2, d, {1.0}, P, Q, 150, {-1});
        // Holds for the individual being fixed as well: its proportion stays at 0.9999991 in this
        // call and is not rounded up to 1.
        EXPECT_EQ(r.Qnew[0][0], a);
        // At a = 0.999999 the new proportion equals the threshold and the individual stays
        // estimated; a test with >= would fix it.
        EXPECT_EQ(r.pure[0], a > 0.999999 ? 0 : -1) << a;
    }
}

TEST(EMstep, HeterozygoteCountsOnlyItsSecondCopyAsAllele2)
{
    GenoData d = make_geno({{1}, {2}, {9}});
    Mat P(2, 1), Q(2, 3);
    P[0][0] = 0.2;
    P[1][0] = 0.7;
    Q[0][0] = 0.6, Q[1][0] = 0.4;
    Q[0][1] = 0.3, Q[1][1] = 0.7;
    Q[0][2] = 0.5, Q[1][2] = 0.5;
    // The missing individual has no copies, but its total is given as 1 so that scaling its empty
    // column yields 0 and not 0 / 0.
    EMRun r = run_emstep(2, d, {2.0, 2.0, 1.0}, P, Q, 100, {-1, -1, -1});
    // Share of population k in one allele copy of individual i. For individual 0 and allele 2,
    // population 0 gets 0.12 / (0.12 + 0.28) = 0.3.
    auto w = [&](int i, int k, bool two) {
        double h0 = two ? 0.2 : 0.8, h1 = two ? 0.7 : 0.3;
        double w0 = Q[0][i] * h0, w1 = Q[1][i] * h1;
        return (k == 0 ? w0 : w1) / (w0 + w1);
    };
    for (int k = 0; k < 2; k++) {
        // For population 0 this gives A = 0.3 + 2 * 0.109 = 0.518 and B = 0.8 + 0.518 = 1.318, so
        // a new frequency of about 0.393.
        double A = w(0, k, true) + 2 * w(1, k, true);
        double B = w(0, k, false) + w(0, k, true) + 2 * w(1, k, true);
        EXPECT_NEAR(r.P[k][0], A / B, 1e-15);
    }
    // The missing individual contributes nothing: an empty column.
    EXPECT_EQ(r.Qnew[0][2], 0.0);
    EXPECT_EQ(r.Qnew[1][2], 0.0);
    EXPECT_NEAR(r.L, log(0.6 * 0.8 + 0.4 * 0.3) + log(0.6 * 0.2 + 0.4 * 0.7) + 2 * log(0.3 * 0.2 + 0.7 * 0.7), 1e-14);
}

// With one population every copy has weight 1, and the sum divided by the total is exactly 1,
// above the fixing threshold. This happens at t = 0 already, so fixing does not wait for the
// pseudo-counts to end.
TEST(EMstep, OnePopulationFixesEveryoneInTheFirstCall)
{
    GenoData d = random_geno(8, 12, 1, 4, 0.1, 0.1);
    Mat P(1, d.M), Q(1, d.I);
    random_start(P, Q, 1);
    EMRun r = run_emstep(1, d, totals(d), P, Q, 0, std::vector<int32_t>((size_t)d.I, -1));
    for (int64_t i = 0; i < d.I; i++) {
        EXPECT_EQ(r.Qnew[0][i], 1.0);
        EXPECT_EQ(r.pure[(size_t)i], 0);
    }
}

TEST(EMstep, ZeroMixtureProbabilityUsesClampedFrequencies)
{
    // Allele "2" where every population has frequency 0: without the guard
    // log(0) and 0/0 would enter L and Q.
    GenoData d = make_geno({{2}, {0}});
    Mat P(2, 1), Q(2, 2);
    Q[0][0] = Q[0][1] = 0.25;
    Q[1][0] = Q[1][1] = 0.75;
    EMRun r = run_emstep(2, d, {2.0, 2.0}, P, Q, 150, {-1, -1});
    // Only the first individual's mixture is 0 and uses the clamped 1e-6. The second has mixture 1
    // and contributes log(1.0); clamping it too would give log(1 - 1e-6) and break the equality.
    EXPECT_EQ(r.L, 2 * log(1e-6) + 2 * log(1.0));
    // The clamped frequency is equal in both populations and cancels out of the weights, which
    // leaves the old proportions.
    EXPECT_NEAR(r.Qnew[0][0], 0.25, 1e-15);
    EXPECT_NEAR(r.Qnew[1][0], 0.75, 1e-15);
    for (int k = 0; k < 2; k++) EXPECT_TRUE(std::isfinite(r.P[k][0]));
}

TEST(EMstep, LogLikelihoodRisesOverIterations)
{
    const int32_t K = 3;
    GenoData d = random_geno(60, 400, K, 21, 0.02, 0.01);
    Mat P(K, d.M), Qa(K, d.I), Qb(K, d.I);
    random_start(P, Qa, 8);
    std::vector<double> total = totals(d);
    std::vector<int32_t> pure((size_t)d.I, -1);
    std::vector<double> A(K), B(K), W(K);
    // Swapping these pointers makes each step's new Q the next step's old one without copying; Qa
    // and Qb keep owning the storage.
    double **Qold = Qa.m, **Qnew = Qb.m;
    double prev = -INFINITY;
    for (int32_t t = 100; t < 140; t++) {  // no pseudo-counts: plain EM, which never decreases L
        double L = EMstep(K, d.G(), total.data(), P.m, Qnew, Qold, A.data(), B.data(), W.data(), t, d.M, d.I,
                          pure.data());
        // L belongs to the values entering step t, so this checks the update made at t - 1. The
        // small relative slack allows for rounding once L levels off.
        EXPECT_GE(L, prev - 1e-9 * std::fabs(L)) << "t=" << t;
        prev = L;
        std::swap(Qold, Qnew);
    }
}

TEST(StartingValues, InitQDrawsOnlyForFreeIndividuals)
{
    const int32_t K = 3, I = 4;
    double alpha[K] = {10, 10, 10}, draw[K];
    auto draw_with = [&](std::vector<int32_t> pure) {
        Mat Q(K, I);
        // The nonzero start shows that initQ itself resets the totals.
        std::vector<double> total(I, 5.0);
        gsl_rng *r = gsl_rng_alloc(gsl_rng_mt19937);
        // The same seed on every call makes the draws comparable between runs with different
        // labels.
        gsl_rng_set(r, 42);
        initQ(alpha, draw, Q.m, pure.data(), I, K, total.data(), r);
        gsl_rng_free(r);
        for (double t : total) EXPECT_EQ(t, 0.0);
        return Q;
    };
    Mat free_all = draw_with({-1, -1, -1, -1});
    Mat one_fixed = draw_with({-1, 2, -1, -1});
    for (int32_t k = 0; k < K; k++) {
        EXPECT_EQ(one_fixed[k][1], k == 2 ? 1.0 : 0.0);
        EXPECT_EQ(one_fixed[k][0], free_all[k][0]);
        EXPECT_EQ(one_fixed[k][2], free_all[k][1]);  // the fixed individual took no draw
        EXPECT_EQ(one_fixed[k][3], free_all[k][2]);
    }
    for (int64_t i = 0; i < I; i++) EXPECT_NEAR(free_all[0][i] + free_all[1][i] + free_all[2][i], 1.0, 1e-15);
}

TEST(StartingValues, InitPFollowsTheClosedForm)
{
    const int32_t K = 2;
    GenoData d = make_geno({{0, 1, 9, 3}, {2, 4, 9, 1}, {1, 9, 9, 0}});
    Mat Q(K, d.I), P(K, d.M), P2(K, d.M);
    const double q0[] = {0.2, 0.5, 0.9};
    for (int64_t i = 0; i < d.I; i++) Q[0][i] = q0[i], Q[1][i] = 1 - q0[i];
    // Totals go in as zeros, the state initQ leaves them in, and initP must return the allele
    // counts.
    std::vector<double> total(d.I, 0.0), num(K), den(K);
    initP(d.G(), Q.m, P.m, num.data(), den.data(), d.I, d.M, K, total.data());
    for (int32_t k = 0; k < K; k++) {
        for (int64_t m = 0; m < d.M; m++) {
            // Starting at 4 of 8 pulls each frequency towards one half and keeps the denominator
            // above 0 when a marker has no data.
            double a = 4.0, b = 8.0;
            for (int64_t i = 0; i < d.I; i++) {
                int g = d.rows[i][m];
                a += Q[k][i] * wtfreqmap[g];
                b += Q[k][i] * allelect[g];
            }
            EXPECT_NEAR(P[k][m], a / b, 1e-15);
        }
        EXPECT_EQ(P[k][2], 0.5);  // a marker without data
    }
    std::vector<int32_t> c = ind_counts(d);
    for (int64_t i = 0; i < d.I; i++) EXPECT_EQ(total[i], (double)c[i]);
    // initP2 takes no totals but must produce the same P to the bit.
    initP2(d.G(), Q.m, P2.m, num.data(), den.data(), d.I, d.M, K);
    EXPECT_TRUE(P2.same_bits(P));
}

TEST(StartingValues, BestStartSelection)
{
    // The first start is accepted whatever its r, even NAN. A later one must be strictly smaller,
    // so a tie at 0.3 keeps the earlier start, and a comparison with NAN on either side is false
    // and replaces nothing.
    struct Case {
        int32_t start;
        double best, r;
        bool replaces;
    } cases[] = {{1, 0.0, 5.0, true},  {1, 0.0, NAN, true},  {2, 0.3, 0.2, true},  {2, 0.3, 0.3, false},
                 {2, 0.3, 0.4, false}, {2, 0.3, NAN, false}, {2, NAN, 0.1, false}};
    for (const Case &c : cases)
        EXPECT_EQ(better_start(c.start, c.best, c.r), c.replaces) << c.start << " " << c.best << " " << c.r;
}
