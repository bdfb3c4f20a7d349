// The fit on genotype likelihoods: the kernels' derivatives against finite
// differences of the GL log-likelihood, the identity with the genotype model
// on GLs built from hard calls, thread-count invariance and a monotone
// log-likelihood.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "cpu_features.h"
#include "engine_data.h"
#include "fit.h"
#include "gl_kernel.h"
#include "gl_observations.h"
#include "gl_rows.h"
#include "gl_store.h"
#include "newton_kernel.h"

using namespace tarnix;

namespace {

GenotypeStore small_store(int64_t I, int64_t M, int K, double missing, uint64_t seed, SimTruth *truth = nullptr)
{
    SimSettings s;
    s.individuals = I;
    s.markers = M;
    s.populations = K;
    s.missing = missing;
    s.seed = seed;
    return sim_store(s, truth);
}

// A point for the kernels, and their arguments on a store of likelihoods.
struct KernelPoint : RandomPoint {
    using RandomPoint::RandomPoint;
    GlKernelArgs args(const GlStore &s) const
    {
        GlKernelArgs a;
        static_cast<PointArgs &>(a) = RandomPoint::args();
        a.words = s.likelihoods.row(0);
        a.row_words = I;
        return a;
    }
};

double gl_loglik(const KernelPoint &x, const GlStore &s)
{
    std::vector<double> G(x.K * x.ip, 0.0), H(tri_size(x.K) * x.ip, 0.0);
    double ll = 0;
    gl_q_derivatives(x.args(s), 0, x.M, G.data(), H.data(), &ll);
    return ll;
}

// Var(g) of the posterior genotype of one entry at h.
double posterior_variance(uint32_t word, double h)
{
    double w[3];
    decode_gl(word, w);
    const double f[3] = {w[0] * (1 - h) * (1 - h), w[1] * h * (1 - h), w[2] * h * h};
    const double s = f[0] + f[1] + f[2], m = (f[1] + 2 * f[2]) / s;
    return (f[1] + 4 * f[2]) / s - m * m;
}

// What the kernels' curvature adds to the true one at an entry: the true
// curvature -d2 ln f / dh2 is the EM surrogate's g~/h^2 + c~/(1-h)^2 less
// Var(g) (1/h + 1/(1-h))^2, and the kernels clip it at zero where it is
// negative (gl_kernel_simd.h), so they add max(0, -(true curvature)).
double clipped_curvature(uint32_t word, double h)
{
    double f, g, c;
    if (!gl_entry(word, h, &f, &g, &c)) return 0.0;
    const double r = 1 / h + 1 / (1 - h);
    const double truth = g / (h * h) + c / ((1 - h) * (1 - h)) - posterior_variance(word, h) * r * r;
    return std::max(0.0, -truth);
}

// GLs of the read model with every fifth entry replaced by a triple that
// favours both homozygotes over the heterozygote. The read model alone gives
// only log-concave entries (its heterozygote likelihood is at least the
// geometric mean of the homozygotes', so f has real roots); such triples,
// as callers with priors or artefacts can give, make ln f convex in h near
// f's minimum, where the kernels clip the curvature.
GlStore gls_with_convex_entries(const GenotypeStore &g, double depth, uint64_t seed)
{
    GlStore s = read_model_gls(g, depth, seed);
    for (size_t j = 0; j < s.n_markers(); j++)
        for (size_t i = j % 5; i < s.n_individuals(); i += 5) s.set(j, i, 0.45, 0.02, 0.53);
    return s;
}

}  // namespace

// The P row: the gradient against central differences of ln L, and the
// true Hessian (finite differences of that gradient) against the kernel's
// curvature, which is the true one but for the entries where ln f is convex
// in h (clipped at zero).
TEST(GlKernel, PDerivativesMatchFiniteDifferences)
{
    const GenotypeStore g = small_store(30, 6, 3, 0.1, 5);
    const GlStore s = gls_with_convex_entries(g, 2.0, 7);
    KernelPoint x(3, 30, 6, 9);
    const int K = 3;
    const size_t tri = tri_size(K);
    std::vector<double> G(x.M * K), H(x.M * tri);
    gl_p_derivatives(x.args(s), 0, x.M, G.data(), H.data());
    size_t clipped_entries = 0;
    for (size_t j = 0; j < x.M; j++)
        for (size_t i = 0; i < x.I; i++) {
            double h = 0;
            for (int m = 0; m < K; m++) h += x.Q[m * x.ip + i] * x.P[j * K + m];
            clipped_entries += clipped_curvature(s.likelihoods.word(j, i), h) > 0;
        }
    EXPECT_GT(clipped_entries, 0u) << "the data no longer exercise the clipping";
    const double d = 1e-6;
    for (size_t j = 0; j < x.M; j++)
        for (int k = 0; k < K; k++) {
            KernelPoint up = x, dn = x;
            up.P[j * K + k] += d;
            dn.P[j * K + k] -= d;
            const double fd = (gl_loglik(up, s) - gl_loglik(dn, s)) / (2 * d);
            EXPECT_NEAR(G[j * K + k], fd, 1e-5 * std::max(1.0, std::fabs(fd))) << j << " " << k;
            std::vector<double> Gu(x.M * K), Gd(x.M * K), Hs(x.M * tri);
            gl_p_derivatives(up.args(s), 0, x.M, Gu.data(), Hs.data());
            gl_p_derivatives(dn.args(s), 0, x.M, Gd.data(), Hs.data());
            for (int l = 0; l < K; l++) {
                const double true_hess = (Gu[j * K + l] - Gd[j * K + l]) / (2 * d);
                double clipped = 0;
                for (size_t i = 0; i < x.I; i++) {
                    double h = 0;
                    for (int m = 0; m < K; m++) h += x.Q[m * x.ip + i] * x.P[j * K + m];
                    clipped += x.Q[k * x.ip + i] * x.Q[l * x.ip + i] * clipped_curvature(s.likelihoods.word(j, i), h);
                }
                const int a = std::min(k, l), b = std::max(k, l);
                const size_t t = static_cast<size_t>(a * K - a * (a - 1) / 2 + (b - a));
                const double want = -(H[j * tri + t] - clipped);
                EXPECT_NEAR(true_hess, want, 1e-4 * std::max(1.0, std::fabs(want))) << j << " " << k << " " << l;
            }
        }
}

// The Q row along the simplex (directions e_k - e_l): gradient and second
// differences against the kernel's G and curvature (the true one, clipped
// at zero per entry as in the P row).
TEST(GlKernel, QDerivativesMatchFiniteDifferences)
{
    const GenotypeStore g = small_store(8, 40, 3, 0.1, 6);
    const GlStore s = gls_with_convex_entries(g, 1.5, 8);
    const int K = 3;
    KernelPoint x(K, 8, 40, 10);
    std::vector<double> G(K * x.ip, 0.0), H(tri_size(K) * x.ip, 0.0);
    double ll0 = 0;
    gl_q_derivatives(x.args(s), 0, x.M, G.data(), H.data(), &ll0);
    const double d = 1e-5;
    for (size_t i = 0; i < x.I; i++)
        for (int k = 0; k < K; k++)
            for (int l = k + 1; l < K; l++) {
                KernelPoint up = x, dn = x;
                up.Q[k * x.ip + i] += d;
                up.Q[l * x.ip + i] -= d;
                dn.Q[k * x.ip + i] -= d;
                dn.Q[l * x.ip + i] += d;
                const double lu = gl_loglik(up, s), ldn = gl_loglik(dn, s);
                const double fd = (lu - ldn) / (2 * d);
                const double want = G[k * x.ip + i] - G[l * x.ip + i];
                EXPECT_NEAR(fd, want, 1e-5 * std::max(1.0, std::fabs(want)));
                // Second difference: -(dir' H dir) less what the clipping added.
                auto Hk = [&](int a, int b) {
                    const int lo = std::min(a, b), hi = std::max(a, b);
                    return H[static_cast<size_t>(lo * K - lo * (lo - 1) / 2 + (hi - lo)) * x.ip + i];
                };
                double clipped = 0;
                for (size_t j = 0; j < x.M; j++) {
                    double h = 0;
                    for (int m = 0; m < K; m++) h += x.Q[m * x.ip + i] * x.P[j * K + m];
                    const double dp = x.P[j * K + k] - x.P[j * K + l];
                    clipped += dp * dp * clipped_curvature(s.likelihoods.word(j, i), h);
                }
                const double want2 = -(Hk(k, k) - 2 * Hk(k, l) + Hk(l, l) - clipped);
                const double fd2 = (lu - 2 * ll0 + ldn) / (d * d);
                EXPECT_NEAR(fd2, want2, 2e-3 * std::max(1.0, std::fabs(want2))) << i << " " << k << " " << l;
            }
}

// Flat entries add nothing: a store with extra flat individuals-sites gives
// the same sums as without them.
TEST(GlKernel, FlatEntriesCostNothing)
{
    const GenotypeStore g = small_store(20, 10, 2, 0.0, 3);
    GlStore s = read_model_gls(g, 3.0, 4);
    KernelPoint x(2, 20, 10, 5);
    double ll_before = gl_loglik(x, s), ll_after;
    // Make individual 4 flat everywhere: its terms vanish.
    double ll4 = 0;
    {
        GlStore only(g.individuals, g.markers);
        for (size_t j = 0; j < 10; j++) only.likelihoods.row(j)[4] = s.likelihoods.word(j, 4);
        ll4 = gl_loglik(x, only);
    }
    for (size_t j = 0; j < 10; j++) s.set_flat(j, 4);
    ll_after = gl_loglik(x, s);
    EXPECT_NEAR(ll_before, ll_after + ll4, 1e-9 * std::fabs(ll_before));
}

// GLs built from hard calls give the genotype run: Q, P to 1e-6 and the
// log-likelihood; the markers held for one allele are the same.
TEST(GlFit, HardCallGlsReproduceTheGenotypeRun)
{
    const GenotypeStore g = small_store(60, 1500, 3, 0.05, 12);
    const GlStore s = gl_from_genotypes(g);
    for (auto update : {FitOptions::Update::newton, FitOptions::Update::em}) {
        FitOptions o;
        o.K = 3;
        o.threads = 2;
        o.seed = 4;
        o.tol = 1e-9;
        o.update = update;
        o.max_iter = update == FitOptions::Update::em ? 3000 : 200;
        FitResult want, got;
        ASSERT_TRUE(fit(g, o, nullptr, &want, nullptr).ok());
        const StoredGlRows rows(s.likelihoods);
        const GlObservations obs(rows);
        ASSERT_TRUE(fit(obs, o, nullptr, &got, nullptr).ok());
        ASSERT_EQ(got.Q.size(), want.Q.size());
        ASSERT_EQ(got.P.size(), want.P.size());
        double dq = 0, dp = 0;
        for (size_t x = 0; x < want.Q.size(); x++) dq = std::max(dq, std::fabs(got.Q[x] - want.Q[x]));
        for (size_t x = 0; x < want.P.size(); x++) dp = std::max(dp, std::fabs(got.P[x] - want.P[x]));
        EXPECT_LT(dq, 1e-6);
        EXPECT_LT(dp, 1e-6);
        EXPECT_NEAR(got.loglik, want.loglik, 1e-9 * std::fabs(want.loglik));
        EXPECT_EQ(got.kinds, want.kinds);
        EXPECT_EQ(got.constant_markers, want.constant_markers);
    }
}

TEST(GlFit, ThreadCountDoesNotChangeTheBits)
{
    const GenotypeStore g = small_store(50, 2000, 2, 0.05, 13);
    const GlStore s = read_model_gls(g, 2.0, 14);
    const StoredGlRows rows(s.likelihoods);
    const GlObservations obs(rows);
    FitOptions o;
    o.K = 2;
    o.block_markers = 128;
    FitResult r1, r3;
    o.threads = 1;
    ASSERT_TRUE(fit(obs, o, nullptr, &r1, nullptr).ok());
    o.threads = 3;
    ASSERT_TRUE(fit(obs, o, nullptr, &r3, nullptr).ok());
    EXPECT_EQ(r1.Q, r3.Q);
    EXPECT_EQ(r1.P, r3.P);
    EXPECT_EQ(r1.loglik, r3.loglik);
    EXPECT_EQ(r1.iterations, r3.iterations);
}

namespace {
struct Trace : ProgressSink {
    std::vector<double> ll;
    void iteration(const IterationReport &r) override { ll.push_back(r.loglik); }
};
}  // namespace

TEST(GlFit, LogLikelihoodNeverDecreases)
{
    const GenotypeStore g = small_store(80, 1500, 3, 0.02, 15);
    const GlStore s = read_model_gls(g, 1.0, 16);
    const StoredGlRows rows(s.likelihoods);
    const GlObservations obs(rows);
    for (auto update : {FitOptions::Update::newton, FitOptions::Update::em}) {
        FitOptions o;
        o.K = 3;
        o.threads = 2;
        o.update = update;
        Trace t;
        FitResult r;
        ASSERT_TRUE(fit(obs, o, nullptr, &r, &t).ok());
        ASSERT_GE(t.ll.size(), 2u);
        for (size_t x = 1; x < t.ll.size(); x++)
            EXPECT_GE(t.ll[x], t.ll[x - 1] - 1e-9 * std::fabs(t.ll[x - 1])) << "iteration " << x;
        EXPECT_TRUE(r.converged);
    }
}

// A sampled Q curvature on GLs (stride 2, the default's from K = 7 on,
// forced here at K = 4 to keep the test quick): the run climbs without a
// loss, ends at the optimum the exact Hessians reach by another path, and
// its bits do not depend on the threads.
TEST(GlFit, SampledCurvatureReachesTheExactOptimumMonotonicallyOnAnyThreads)
{
    const GenotypeStore g = small_store(150, 1300, 4, 0.02, 17);  // three blocks: 0 and 2 sampled
    const GlStore s = read_model_gls(g, 2.0, 18);
    const StoredGlRows rows(s.likelihoods);
    const GlObservations obs(rows);
    FitOptions o;
    o.K = 4;
    o.threads = 2;
    o.tol = 1e-7;
    o.curvature_stride = 2;
    Trace t;
    FitResult sampled, exact;
    ASSERT_TRUE(fit(obs, o, nullptr, &sampled, &t).ok());
    for (size_t n = 1; n < t.ll.size(); n++) EXPECT_GE(t.ll[n], t.ll[n - 1]) << "iteration " << n;
    for (int threads : {1, 3}) {
        FitOptions ot = o;
        ot.threads = threads;
        FitResult r;
        ASSERT_TRUE(fit(obs, ot, nullptr, &r, nullptr).ok());
        EXPECT_EQ(r.Q, sampled.Q) << threads << " threads";
        EXPECT_EQ(r.P, sampled.P) << threads << " threads";
        EXPECT_EQ(r.iterations, sampled.iterations) << threads << " threads";
    }
    o.curvature_stride = 1;
    ASSERT_TRUE(fit(obs, o, nullptr, &exact, nullptr).ok());
    ASSERT_TRUE(sampled.converged && exact.converged);
    EXPECT_NE(sampled.Q, exact.Q);  // the sampled Hessians were used
    EXPECT_NEAR(sampled.loglik, exact.loglik, 1e-3);
}

// At 2x the GL fit recovers the planted Q about as well as the true
// genotypes do.
TEST(GlFit, RecoversThePlantedTruthAtTwoX)
{
    SimTruth truth;
    const GenotypeStore g = small_store(100, 4000, 3, 0.0, 17, &truth);
    const GlStore s = read_model_gls(g, 2.0, 18);
    const StoredGlRows rows(s.likelihoods);
    const GlObservations obs(rows);
    FitOptions o;
    o.K = 3;
    o.threads = 2;
    FitResult r, rg;
    ASSERT_TRUE(fit(obs, o, nullptr, &r, nullptr).ok());
    ASSERT_TRUE(fit(g, o, nullptr, &rg, nullptr).ok());
    std::printf("Q RMSE from 2x GLs %.4f (loglik %.3f), from the true genotypes %.4f\n", matched_q_rmse(r.Q, truth),
                r.loglik, matched_q_rmse(rg.Q, truth));
    // Two reads per site on average lose some of the genotypes' information,
    // not the structure: close to what the true genotypes give.
    EXPECT_LT(matched_q_rmse(r.Q, truth), 1.5 * matched_q_rmse(rg.Q, truth));
}

// Every vector path the CPU has agrees with the reference kernels, for K
// fixed at compile time (1, 3, 7) and the run-time K past 16.
TEST(GlKernel, VectorPathsAgreeWithTheReference)
{
    const GenotypeStore g = small_store(37, 12, 3, 0.1, 21);
    const GlStore s = gls_with_convex_entries(g, 1.5, 22);
    for (int K : {1, 3, 7, 17}) {
        KernelPoint x(K, 37, 12, 23);
        const GlKernelArgs a = x.args(s);
        const size_t tri = tri_size(K);
        std::vector<double> P0(x.M * K), T0(K * x.ip, 0.0), G0(K * x.ip, 0.0), H0(tri * x.ip, 0.0);
        std::vector<double> PG0(x.M * K), PH0(x.M * tri);
        double ll_em0 = 0, ll_q0 = 0;
        gl_em_block_reference(a, 0, x.M, P0.data(), T0.data(), &ll_em0);
        gl_q_derivatives_reference(a, 0, x.M, G0.data(), H0.data(), &ll_q0);
        gl_p_derivatives_reference(a, 0, x.M, PG0.data(), PH0.data());
        for (SimdLevel level : {SimdLevel::portable, SimdLevel::avx2, SimdLevel::avx512}) {
            if (level > cpu_simd_level()) continue;
            std::vector<double> P1(x.M * K), T1(K * x.ip, 0.0), G1(K * x.ip, 0.0), H1(tri * x.ip, 0.0);
            std::vector<double> PG1(x.M * K), PH1(x.M * tri);
            double ll_em1 = 0, ll_q1 = 0;
            gl_em_block_at(level, a, 0, x.M, P1.data(), T1.data(), &ll_em1);
            gl_q_derivatives_at(level, a, 0, x.M, G1.data(), H1.data(), &ll_q1);
            gl_p_derivatives_at(level, a, 0, x.M, PG1.data(), PH1.data());
            auto close = [](const std::vector<double> &u, const std::vector<double> &v, size_t n, size_t stride,
                            size_t rows) {
                for (size_t r = 0; r < rows; r++)
                    for (size_t i = 0; i < n; i++) {
                        const double a = u[r * stride + i], b = v[r * stride + i];
                        if (std::fabs(a - b) > 1e-10 * std::max(1.0, std::fabs(a))) return false;
                    }
                return true;
            };
            EXPECT_TRUE(close(P0, P1, P0.size(), 0, 1)) << simd_level_name(level) << " K " << K;
            EXPECT_TRUE(close(T0, T1, x.I, x.ip, K)) << simd_level_name(level) << " K " << K;
            EXPECT_TRUE(close(G0, G1, x.I, x.ip, K)) << simd_level_name(level) << " K " << K;
            EXPECT_TRUE(close(H0, H1, x.I, x.ip, tri)) << simd_level_name(level) << " K " << K;
            EXPECT_TRUE(close(PG0, PG1, PG0.size(), 0, 1)) << simd_level_name(level) << " K " << K;
            EXPECT_TRUE(close(PH0, PH1, PH0.size(), 0, 1)) << simd_level_name(level) << " K " << K;
            EXPECT_NEAR(ll_em0, ll_em1, 1e-10 * std::fabs(ll_em0));
            EXPECT_NEAR(ll_q0, ll_q1, 1e-10 * std::fabs(ll_q0));

            // The diagonal alone (the sampled curvature's other blocks): the
            // same gradient, and row k the full Hessian's entry (k, k).
            GlKernelArgs d = a;
            d.hessian_diagonal = true;
            for (bool reference : {false, true}) {
                std::vector<double> Gd(K * x.ip, 0.0), Hd(K * x.ip, 0.0);
                double ll_d = 0;
                if (reference)
                    gl_q_derivatives_reference(d, 0, x.M, Gd.data(), Hd.data(), &ll_d);
                else
                    gl_q_derivatives_at(level, d, 0, x.M, Gd.data(), Hd.data(), &ll_d);
                std::vector<double> H0_diag(K * x.ip, 0.0);
                for (int k = 0, t = 0; k < K; t += K - k, k++)
                    std::copy(H0.begin() + t * x.ip, H0.begin() + (t + 1) * x.ip, H0_diag.begin() + k * x.ip);
                EXPECT_TRUE(close(G0, Gd, x.I, x.ip, K)) << simd_level_name(level) << " K " << K;
                EXPECT_TRUE(close(H0_diag, Hd, x.I, x.ip, K)) << simd_level_name(level) << " K " << K;
                EXPECT_NEAR(ll_q0, ll_d, 1e-10 * std::fabs(ll_q0));
            }
        }
    }
}
