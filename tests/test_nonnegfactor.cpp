// The factorisation refinement: residual by hand, an independent
// transcription of the sweeps, and the invariants of a returned pair.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cpu_features.h"
#include "factorkernel.h"
#include "fixtures.h"
#include "nonnegfactor.h"

namespace {

using Vec = std::vector<double>;
using Grid = std::vector<Vec>;

Grid to_grid(const Mat &X)
{
    Grid g((size_t)X.rows, Vec((size_t)X.cols));
    for (int32_t r = 0; r < X.rows; r++)
        for (int64_t c = 0; c < X.cols; c++) g[(size_t)r][(size_t)c] = X[r][c];
    return g;
}

// One sweep as documented, on plain vectors: P towards x * I / c(m) with
// Gram Q Q^T, clamp, Q towards x * M / a(i) with Gram P P^T, smooth.
void ref_sweep(GenoData &d, const std::vector<int32_t> &ic, const std::vector<int32_t> &mc, Grid &P, Grid &Q,
               const std::vector<int32_t> &pure)
{
    const size_t K = P.size(), I = (size_t)d.I, M = (size_t)d.M;
    auto gram = [&](const Grid &X, size_t N) {
        Grid G(K, Vec(K));
        for (size_t a = 0; a < K; a++)
            for (size_t b = a; b < K; b++) {
                double s = 0;
                for (size_t n = 0; n < N; n++) s += X[a][n] * X[b][n];
                G[a][b] = G[b][a] = s;
            }
        return G;
    };
    auto x = [&](size_t i, size_t m) { return wtfreqmap[d.rows[i][m]]; };
    auto update = [&](Grid &X, size_t j, const Vec &num, const Vec &den) {
        for (size_t k = 0; k < K; k++)
            if (!(num[k] == 0 && den[k] == 0)) X[k][j] = (num[k] / den[k]) * X[k][j];
    };
    Grid G = gram(Q, I);
    for (size_t m = 0; m < M; m++) {
        Vec num(K), den(K);
        for (size_t k = 0; k < K; k++) {
            double s = 0;
            for (size_t i = 0; i < I; i++) s += Q[k][i] * x(i, m);
            num[k] = s / mc[m] * (double)I;
            for (size_t l = 0; l < K; l++) den[k] += G[k][l] * P[l][m];
        }
        update(P, m, num, den);
    }
    for (Vec &row : P)
        for (double &p : row) p = p > 0.99 ? 0.99 : p < 0.01 ? 0.01 : p;
    G = gram(P, M);
    for (size_t i = 0; i < I; i++) {
        if (pure[i] != -1) continue;
        Vec num(K), den(K);
        for (size_t k = 0; k < K; k++) {
            double s = 0;
            for (size_t m = 0; m < M; m++) s += P[k][m] * x(i, m);
            num[k] = s / ic[i] * (double)M;
            for (size_t l = 0; l < K; l++) den[k] += G[k][l] * Q[l][i];
        }
        update(Q, i, num, den);
    }
    for (size_t i = 0; i < I; i++) {
        if (pure[i] != -1) continue;
        double s = 0;
        for (size_t k = 0; k < K; k++) s += (Q[k][i] += 0.01 / (double)K);
        for (size_t k = 0; k < K; k++) Q[k][i] /= s;
    }
}

struct Problem {
    GenoData d;
    std::vector<int32_t> ic, mc, pure;
    Mat P, Q;
    Problem(int64_t I, int64_t M, int32_t K, uint64_t seed)
        : d(random_geno(I, M, K, seed, 0.05, 0.05)), ic(ind_counts(d)), mc(marker_counts(d)),
          pure((size_t)I, -1), P(K, M), Q(K, I)
    {
        random_start(P, Q, seed + 1);
    }
    double run(int32_t flag)
    {
        return nonnegfactor(d.M, d.I, P.rows, d.G(), ic.data(), mc.data(), P.m, Q.m, pure.data(), flag);
    }
};

}  // namespace

TEST(Resid, HandCheckedValues)
{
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
    P[0][1] = 0.0, P[1][1] = 0.0;  // individual 1, marker 1: code 0 needs fit 0
    EXPECT_EQ(resid(P.m, Q.m, d.G(), 2, 3, 2), 0.0);
}

TEST(Nonnegfactor, ShortRunMatchesIndependentSweepsBitForBit)
{
    for (int32_t K : {1, 2, 4}) {
        Problem pr(19, 37, K, 100 + (uint64_t)K);
        pr.pure[2] = 0;
        pr.pure[7] = K - 1;
        Grid P = to_grid(pr.P), Q = to_grid(pr.Q);
        testing::internal::CaptureStdout();
        const double r = pr.run(1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        for (int t = 0; t < 100; t++) ref_sweep(pr.d, pr.ic, pr.mc, P, Q, pr.pure);
        EXPECT_EQ(to_grid(pr.P), P) << "K=" << K;
        EXPECT_EQ(to_grid(pr.Q), Q) << "K=" << K;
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
    for (int32_t isa = 0; isa <= (int32_t)tarnix::cpu_simd_level(); isa++)
        for (const auto &sz : sizes)
            for (int32_t K = 1; K <= 7; K++) {
                Problem pr(sz.I, sz.M, K, 300 + (uint64_t)K);
                pr.pure[1] = 0;
                pr.pure[(size_t)sz.I - 2] = K - 1;
                Grid P = to_grid(pr.P), Q = to_grid(pr.Q);
                Mat gram(K, K);
                std::vector<double> num((size_t)K), den((size_t)K);
                for (int t = 0; t < 3; t++) {
                    outmult_fast(pr.Q.m, K, sz.I, gram.m);
                    update_P_isa((tarnix::SimdLevel)isa, sz.M, sz.I, K, pr.d.G(), pr.mc.data(), pr.P.m, pr.Q.m, gram.m,
                                 num.data(), den.data());
                    truncate(pr.P.m, K, sz.M);
                    outmult_fast(pr.P.m, K, sz.M, gram.m);
                    update_Q_isa((tarnix::SimdLevel)isa, sz.M, sz.I, K, pr.d.G(), pr.ic.data(), pr.P.m, pr.Q.m,
                                 pr.pure.data(), gram.m, num.data(), den.data());
                    normalize(pr.Q.m, K, sz.I, pr.pure.data());
                    ref_sweep(pr.d, pr.ic, pr.mc, P, Q, pr.pure);
                }
                const std::string what = std::string(tarnix::simd_level_name((tarnix::SimdLevel)isa)) + " I=" + std::to_string(sz.I) +
                                         " M=" + std::to_string(sz.M) + " K=" + std::to_string(K);
                EXPECT_EQ(to_grid(pr.P), P) << what;
                EXPECT_EQ(to_grid(pr.Q), Q) << what;
            }
}

TEST(Nonnegfactor, LongRunMakesExactlyOneThousandSweepsAndOneLine)
{
    Problem a(15, 30, 3, 7), b(15, 30, 3, 7);
    testing::internal::CaptureStdout();
    const double ra = a.run(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Initialization iteration 1000: estimating 10% completed...\n");
    double rb = 0;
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
            EXPECT_GT(pr.Q[k][i], 0.0);
            s += pr.Q[k][i];
        }
        EXPECT_NEAR(s, 1.0, 1e-14);
    }
}

TEST(Nonnegfactor, OnePopulationFitsObservedFrequencies)
{
    Problem pr(30, 25, 1, 3);
    pr.run(1);
    for (int64_t i = 0; i < pr.d.I; i++) EXPECT_EQ(pr.Q[0][i], 1.0);
    for (int64_t m = 0; m < pr.d.M; m++) {
        double twos = 0;
        for (int64_t i = 0; i < pr.d.I; i++) twos += wtfreqmap[pr.d.rows[i][m]];
        const double f = std::min(0.99, std::max(0.01, twos / pr.mc[m]));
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
        EXPECT_EQ(pr.P[1][m], std::min(0.99, std::max(0.01, P1[1][m])));
    }
}

TEST(Nonnegfactor, TruncateBoundaries)
{
    Mat P(1, 6);
    const double in[] = {0.99, 0.01, 0.995, 0.005, 0.5, NAN};
    const double out[] = {0.99, 0.01, 0.99, 0.01, 0.5, NAN};
    for (int m = 0; m < 6; m++) P[0][m] = in[m];
    truncate(P.m, 1, 6);
    for (int m = 0; m < 5; m++) EXPECT_EQ(P[0][m], out[m]);
    EXPECT_TRUE(std::isnan(P[0][5]));
}
