// The Newton update: its derivatives against finite differences of the
// likelihood on every kernel path, its constrained steps against their
// optimality conditions, and the fit it drives against plain EM.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cpu_features.h"
#include "engine_data.h"
#include "fit.h"
#include "newton_kernel.h"
#include "newton_step.h"

using namespace tarnix;

namespace {

// A small simulated data set at a random (Q, P), in the kernels' layouts.
struct Point : RandomPoint {
    GenotypeStore store;

    Point(int K_, int64_t I_, int64_t M_) : RandomPoint(K_, static_cast<size_t>(I_), static_cast<size_t>(M_), 9)
    {
        SimSettings s;
        s.individuals = I_;
        s.markers = M_;
        s.populations = K_;
        s.missing = 0.05;
        s.seed = 23;
        store = sim_store(s, nullptr);
    }
    KernelArgs args() const
    {
        KernelArgs a;
        static_cast<PointArgs &>(a) = RandomPoint::args();
        a.genotypes = store.genotypes.row(0);
        a.row_bytes = store.genotypes.bytes_per_marker();
        return a;
    }
    int code(size_t i, size_t j) const { return (store.genotypes.row(j)[i >> 2] >> (2 * (i & 3))) & 3; }
    // The log-likelihood, one term at a time in long double: the reference
    // the derivatives are checked against. h and 1 - h are each taken as
    // their own sum, as the derivatives in the homogeneous form assume.
    long double loglik() const
    {
        long double ll = 0;
        for (size_t j = 0; j < M; j++)
            for (size_t i = 0; i < I; i++) {
                const int c = code(i, j);
                if (c == 1) continue;
                const double g = c == 0 ? 0 : c == 2 ? 1 : 2;
                long double h = 0, omh = 0;
                for (int k = 0; k < K; k++) {
                    h += static_cast<long double>(Q[k * ip + i]) * P[j * K + k];
                    omh += static_cast<long double>(Q[k * ip + i]) * (1.0L - P[j * K + k]);
                }
                ll += g * std::log(h) + (2 - g) * std::log(omh);
            }
        return ll;
    }
};

struct Derivatives {
    std::vector<double> qG, qH, pG, pH;
    double ll = 0.0;
};

Derivatives derivatives(SimdLevel level, const Point &x)
{
    const size_t K = static_cast<size_t>(x.K), tri = tri_size(K);
    Derivatives d;
    d.qG.assign(K * x.ip, 0.0);
    d.qH.assign(tri * x.ip, 0.0);
    d.pG.assign(x.M * K, 0.0);
    d.pH.assign(x.M * tri, 0.0);
    const KernelArgs a = x.args();
    q_derivatives_at(level, a, 0, x.M, d.qG.data(), d.qH.data(), &d.ll);
    p_derivatives_at(level, a, 0, x.M, d.pG.data(), d.pH.data());
    return d;
}

size_t tri_index(int K, int k, int l)
{
    if (k > l) std::swap(k, l);
    return static_cast<size_t>(k * K - k * (k - 1) / 2 + (l - k));
}

TEST(NewtonKernel, DerivativesAreThoseOfTheLikelihoodOnEveryPath)
{
    // K fixed at compile time with the plain loops (2, 3) and the turned
    // ones (5, 6 and 20, whose K(K+1)/2 Hessian entries leave a part tile
    // of the P kernel, and 7), and the general kernel (21); I with partial
    // vector chunks, and cases whose individuals span two of the tiled P
    // kernel's runs and whose markers fill more than one of its groups.
    struct Case {
        int K;
        int64_t I, M;
    };
    for (const Case &cs : {Case{2, 9, 12}, Case{2, 30, 12}, Case{3, 9, 12}, Case{3, 30, 12}, Case{5, 30, 12},
                           Case{5, 530, 37}, Case{6, 9, 12}, Case{7, 9, 12}, Case{7, 30, 12}, Case{7, 530, 37},
                           Case{20, 30, 12}, Case{21, 30, 12}}) {
        const int K = cs.K;
        const int64_t I = cs.I;
        const Point x0(K, I, cs.M);
        const Derivatives ref = derivatives(SimdLevel::portable, x0);
        EXPECT_NEAR(ref.ll, static_cast<double>(x0.loglik()), 1e-9 * std::fabs(ref.ll));
        const double h = 1e-6;
        // Gradients by central differences of the likelihood. The Q
        // Hessian by second differences of it (the kernel's Q gradient
        // is exact only on the simplex); the P Hessian by differences of
        // the kernel's own P gradients, Q staying on the simplex.
        for (size_t i : {size_t{0}, x0.I - 1})
            for (int k = 0; k < K; k++) {
                Point up = x0, dn = x0;
                up.Q[k * x0.ip + i] += h;
                dn.Q[k * x0.ip + i] -= h;
                const double fd = static_cast<double>((up.loglik() - dn.loglik()) / (2 * h));
                EXPECT_NEAR(ref.qG[k * x0.ip + i], fd, 1e-5 * (1 + std::fabs(fd))) << "K=" << K << " i=" << i;
                const double h2 = 1e-4;
                for (int l = 0; l < K; l++) {
                    long double f[4];
                    for (int c = 0; c < 4; c++) {
                        Point y = x0;
                        y.Q[k * x0.ip + i] += c < 2 ? h2 : -h2;
                        y.Q[l * x0.ip + i] += c % 2 == 0 ? h2 : -h2;
                        f[c] = y.loglik();
                    }
                    const double hfd = static_cast<double>(-(f[0] - f[1] - f[2] + f[3]) / (4.0L * h2 * h2));
                    EXPECT_NEAR(ref.qH[tri_index(K, k, l) * x0.ip + i], hfd, 1e-4 * (1 + std::fabs(hfd)));
                }
            }
        for (size_t j : {size_t{0}, x0.M - 1})
            for (int k = 0; k < K; k++) {
                Point up = x0, dn = x0;
                up.P[j * K + k] += h;
                dn.P[j * K + k] -= h;
                const double fd = static_cast<double>((up.loglik() - dn.loglik()) / (2 * h));
                EXPECT_NEAR(ref.pG[j * K + k], fd, 1e-5 * (1 + std::fabs(fd))) << "K=" << K << " j=" << j;
                const Derivatives du = derivatives(SimdLevel::portable, up), dd = derivatives(SimdLevel::portable, dn);
                for (int l = 0; l < K; l++) {
                    const double hfd = -(du.pG[j * K + l] - dd.pG[j * K + l]) / (2 * h);
                    EXPECT_NEAR(ref.pH[j * tri_size(K) + tri_index(K, k, l)], hfd, 1e-4 * (1 + std::fabs(hfd)));
                }
            }
        for (SimdLevel level : {SimdLevel::avx2, SimdLevel::avx512}) {
            if (level > cpu_simd_level()) continue;
            SCOPED_TRACE(std::string(simd_level_name(level)) + " K=" + std::to_string(K) + " I=" + std::to_string(I));
            const Derivatives v = derivatives(level, x0);
            EXPECT_NEAR(v.ll, ref.ll, 1e-10 * std::fabs(ref.ll));
            auto same = [](const std::vector<double> &a, const std::vector<double> &b, double tol) {
                for (size_t t = 0; t < a.size(); t++) ASSERT_NEAR(a[t], b[t], tol * (1 + std::fabs(b[t]))) << t;
            };
            same(v.qG, ref.qG, 1e-9);
            same(v.qH, ref.qH, 1e-9);
            same(v.pG, ref.pG, 1e-9);
            // The turned P kernel adds its Hessians' terms in single precision.
            same(v.pH, ref.pH, K >= 5 ? 1e-6 : 1e-9);
        }
    }
}

bool same_bits(const double *a, const double *b, size_t n) { return std::memcmp(a, b, n * sizeof(double)) == 0; }

// The reduced curvature of large K on every path: the Q kernel's diagonal
// is the full Hessian's diagonal, bit for bit, and the gradients and the
// log-likelihood are untouched. K = 20 runs the widest fixed-K kernel, 21
// the generic one.
TEST(NewtonKernel, DiagonalCurvatureIsTheFullHessiansDiagonal)
{
    for (int K : {3, 20, 21}) {
        const size_t Ks = static_cast<size_t>(K);
        const Point x(K, 70, 10);
        for (SimdLevel level : {SimdLevel::portable, SimdLevel::avx2, SimdLevel::avx512}) {
            if (level > cpu_simd_level()) continue;
            SCOPED_TRACE(std::string(simd_level_name(level)) + " K=" + std::to_string(K));
            const Derivatives full = derivatives(level, x);
            KernelArgs a = x.args();
            a.hessian_diagonal = true;
            std::vector<double> G(Ks * x.ip, 0.0), D(Ks * x.ip, 0.0);
            double ll = 0.0;
            q_derivatives_at(level, a, 0, x.M, G.data(), D.data(), &ll);
            EXPECT_EQ(ll, full.ll);
            EXPECT_TRUE(same_bits(G.data(), full.qG.data(), G.size()));
            for (int k = 0; k < K; k++)
                EXPECT_TRUE(same_bits(&D[static_cast<size_t>(k) * x.ip], &full.qH[tri_index(K, k, k) * x.ip], x.ip))
                    << "k=" << k;
        }
    }
}

// A marker's P derivatives are its own: skipping other markers (which
// regroups the tiled kernel's markers) or starting the range elsewhere
// changes none of its bits, and skipped markers' outputs are not written.
TEST(NewtonKernel, PDerivativesOfAMarkerDoNotDependOnItsNeighbours)
{
    for (int K : {3, 7, 20}) {
        const size_t Ks = static_cast<size_t>(K), tri = tri_size(Ks);
        const Point x(K, 530, 40);
        for (SimdLevel level : {SimdLevel::portable, SimdLevel::avx2, SimdLevel::avx512}) {
            if (level > cpu_simd_level()) continue;
            SCOPED_TRACE(std::string(simd_level_name(level)) + " K=" + std::to_string(K));
            const Derivatives all = derivatives(level, x);
            std::vector<uint8_t> skip(x.M, 0);
            for (size_t j = 0; j < x.M; j += 3) skip[j] = 1;
            KernelArgs a = x.args();
            a.skip = skip.data();
            const double sentinel = -7.0;
            std::vector<double> G(x.M * Ks, sentinel), H(x.M * tri, sentinel);
            p_derivatives_at(level, a, 0, 20, G.data(), H.data());
            p_derivatives_at(level, a, 20, x.M, G.data(), H.data());
            for (size_t j = 0; j < x.M; j++) {
                if (skip[j]) {
                    EXPECT_EQ(G[j * Ks], sentinel) << j;
                    EXPECT_EQ(H[j * tri], sentinel) << j;
                    continue;
                }
                EXPECT_TRUE(same_bits(&G[j * Ks], &all.pG[j * Ks], Ks)) << j;
                EXPECT_TRUE(same_bits(&H[j * tri], &all.pH[j * tri], tri)) << j;
            }
        }
    }
}

// The quadratic model g'd - d'Hd/2 at d = out - x.
double model(int K, const double *x, const double *g, const double *H, const double *out)
{
    double v = 0.0;
    for (int k = 0; k < K; k++) {
        const double dk = out[k] - x[k];
        v += g[k] * dk;
        for (int l = 0; l < K; l++) v -= 0.5 * dk * H[tri_index(K, k, l)] * (out[l] - x[l]);
    }
    return v;
}

TEST(NewtonStep, StepsMaximiseTheirModelWithinTheConstraints)
{
    // Random positive definite and singular H, gradients large enough to
    // push rows onto many bounds at once, K = 2..16; the step must beat
    // every one of many random feasible points of the same constraint set.
    const double eps = 1e-5;
    std::mt19937_64 rng(17);
    std::normal_distribution<double> n01(0.0, 1.0);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    for (int trial = 0; trial < 300; trial++) {
        const int K = 2 + trial % 15;
        const bool singular = trial % 7 == 0;
        std::vector<double> B(K * K), H(tri_size(K)), g(K), x(K), out(K);
        for (auto &b : B) b = n01(rng);
        if (singular)
            for (int k = 0; k < K; k++) B[k * K] = 0.0;  // a zero row and column in H
        for (int k = 0; k < K; k++)
            for (int l = k; l < K; l++) {
                double s = 0.0;
                for (int t = 0; t < K; t++) s += B[t * K + k] * B[t * K + l];
                H[tri_index(K, k, l)] = s;
            }
        const double scale = trial % 3 == 0 ? 50.0 : 1.0;
        for (auto &v : g) v = scale * n01(rng);
        // Box: P rows.
        for (auto &v : x) v = 0.02 + 0.96 * u01(rng);
        ASSERT_TRUE(newton_box_step(K, x.data(), g.data(), H.data(), eps, out.data())) << trial;
        for (double v : out) ASSERT_TRUE(v >= eps && v <= 1 - eps) << trial;
        const double best_box = model(K, x.data(), g.data(), H.data(), out.data());
        // Simplex: Q rows.
        std::vector<double> q(K), qout(K);
        double s = 0.0;
        for (auto &v : q) s += (v = 0.05 + u01(rng));
        for (auto &v : q) v /= s;
        ASSERT_TRUE(newton_simplex_step(K, q.data(), g.data(), H.data(), eps, qout.data())) << trial;
        double sum = 0.0;
        // Bounded, then renormalised; a singular H's ridge step carries more rounding.
        const double slack = singular ? 1e-6 : 1e-12;
        for (double v : qout) {
            ASSERT_GE(v, eps * (1 - slack)) << trial;
            sum += v;
        }
        ASSERT_NEAR(sum, 1.0, slack) << trial;
        const double best_simplex = model(K, q.data(), g.data(), H.data(), qout.data());
        for (int r = 0; r < 300; r++) {
            std::vector<double> y(K), z(K);
            // Random points, and small moves around the step (which catch a
            // step that is feasible but not optimal).
            const bool near = r % 2 == 1;
            double zs = 0.0;
            for (int k = 0; k < K; k++) {
                y[k] = near ? std::min(std::max(out[k] + 1e-3 * n01(rng), eps), 1 - eps) : eps + (1 - 2 * eps) * u01(rng);
                zs += (z[k] = near ? std::max(qout[k] + 1e-3 * n01(rng), 0.0) + eps : -std::log(u01(rng)) + eps);
            }
            for (auto &v : z) v /= zs;
            if (std::any_of(z.begin(), z.end(), [&](double v) { return v < eps; })) continue;
            const double tol = 1e-9 * (1 + std::fabs(best_box) + std::fabs(best_simplex));
            ASSERT_LE(model(K, x.data(), g.data(), H.data(), y.data()), best_box + tol) << "box, trial " << trial;
            ASSERT_LE(model(K, q.data(), g.data(), H.data(), z.data()), best_simplex + tol) << "simplex, trial " << trial;
        }
    }
}

TEST(NewtonFit, ReachesTheOptimumOfPlainEmInFewerIterations)
{
    SimSettings s;
    s.individuals = 120;
    s.markers = 1500;
    s.populations = 3;
    s.missing = 0.02;
    s.seed = 4;
    const GenotypeStore store = sim_store(s, nullptr);
    FitOptions o = default_fit_options();
    o.K = 3;
    o.threads = 2;
    o.tol = 1e-7;
    FitResult newton, em;
    ASSERT_TRUE(fit(store, o, nullptr, &newton, nullptr).ok());
    o.update = FitOptions::Update::em;
    ASSERT_TRUE(fit(store, o, nullptr, &em, nullptr).ok());
    ASSERT_TRUE(newton.converged && em.converged);
    // Both climb to the same optimum; EM's slow tail may leave it a little short.
    EXPECT_NEAR(newton.loglik, em.loglik, 1e-6 * std::fabs(em.loglik));
    EXPECT_GE(newton.loglik, em.loglik - 1e-3);
    EXPECT_LT(newton.iterations, em.iterations);
}

class LoglikTrace : public ProgressSink {
  public:
    void iteration(const IterationReport &r) override { ll.push_back(r.loglik); }
    std::vector<double> ll;
};

// A sampled Q curvature (stride 2; the default's from K = 7 on, forced
// here at K = 4 to keep the test quick): the run climbs without a loss,
// ends at the optimum the exact Hessians reach, and its bits do not depend
// on the threads.
TEST(NewtonFit, SampledCurvatureReachesTheExactOptimumMonotonicallyOnAnyThreads)
{
    SimSettings s;
    s.individuals = 150;
    s.markers = 1300;  // three blocks: 0 and 2 sampled
    s.populations = 4;
    s.missing = 0.02;
    s.seed = 5;
    const GenotypeStore store = sim_store(s, nullptr);
    FitOptions o = default_fit_options();
    o.K = 4;
    o.threads = 2;
    o.tol = 1e-7;
    o.curvature_stride = 2;
    // One random start for both: the race between sketch starts takes its
    // updates with the curvature under test, so it may pick another start.
    o.start = FitOptions::Start::random;
    LoglikTrace trace;
    FitResult sampled, exact;
    ASSERT_TRUE(fit(store, o, nullptr, &sampled, &trace).ok());
    for (size_t n = 1; n < trace.ll.size(); n++) EXPECT_GE(trace.ll[n], trace.ll[n - 1]) << "iteration " << n + 1;
    for (int threads : {1, 3}) {
        FitOptions ot = o;
        ot.threads = threads;
        FitResult t;
        ASSERT_TRUE(fit(store, ot, nullptr, &t, nullptr).ok());
        EXPECT_TRUE(same_bits(t.Q.data(), sampled.Q.data(), t.Q.size()) && t.Q.size() == sampled.Q.size());
        EXPECT_TRUE(same_bits(t.P.data(), sampled.P.data(), t.P.size()) && t.P.size() == sampled.P.size());
        EXPECT_EQ(t.iterations, sampled.iterations) << threads << " threads";
    }
    o.curvature_stride = 1;
    ASSERT_TRUE(fit(store, o, nullptr, &exact, nullptr).ok());
    ASSERT_TRUE(sampled.converged && exact.converged);
    // Either run stops once the gain still to come is below 1e-7; at one
    // optimum the two ends differ by about that.
    EXPECT_NEAR(sampled.loglik, exact.loglik, 1e-3);
}

}  // namespace
