// The engine's kernel paths against the portable one, and the exact sums
// that make results independent of threads and block order.
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "cpu_features.h"
#include "em_kernel.h"
#include "engine_data.h"
#include "exact_sum.h"

using namespace tarnix;

namespace {

struct KernelRun {
    std::vector<double> P_new, T;
    double ll = 0.0;
};

// Runs the kernel of `level` over all markers of a simulated store with
// some missing genotypes, a random start and every tail length of a vector.
KernelRun run_kernel(SimdLevel level, int K, int64_t I, int64_t M)
{
    SimSettings s;
    s.individuals = I;
    s.markers = M;
    s.populations = K;
    s.missing = 0.05;
    s.seed = 11;
    const GenotypeStore st = sim_store(s, nullptr);
    const RandomPoint x(K, static_cast<size_t>(I), static_cast<size_t>(M), 5);
    const size_t ip = x.ip;
    std::vector<uint8_t> skip(static_cast<size_t>(M), 0);
    skip[1] = 1;  // a held marker is left alone
    KernelArgs a;
    static_cast<PointArgs &>(a) = x.args();
    a.genotypes = st.genotypes.row(0);
    a.row_bytes = st.genotypes.bytes_per_marker();
    a.skip = skip.data();
    KernelRun r;
    r.P_new.assign(x.P.size(), -1.0);
    r.T.assign(K * ip, 0.0);
    em_block_at(level, a, 0, static_cast<size_t>(M), r.P_new.data(), r.T.data(), &r.ll);
    return r;
}

TEST(EngineKernel, VectorPathsAgreeWithPortable)
{
    // K fixed at compile time with tallies in registers (2, 3) and spilled
    // (11), and the general kernel (17); I with every remainder modulo 4 and
    // 8, so partial chunks are exercised.
    for (int K : {2, 3, 11, 17})
        for (int64_t I : {1, 9, 30, 61}) {
            const KernelRun ref = run_kernel(SimdLevel::portable, K, I, 40);
            for (SimdLevel level : {SimdLevel::avx2, SimdLevel::avx512}) {
                if (level > cpu_simd_level()) continue;
                SCOPED_TRACE(std::string(simd_level_name(level)) + " K=" + std::to_string(K) +
                             " I=" + std::to_string(I));
                const KernelRun v = run_kernel(level, K, I, 40);
                EXPECT_NEAR(v.ll, ref.ll, 1e-10 * std::fabs(ref.ll));
                for (size_t x = 0; x < ref.P_new.size(); x++) ASSERT_NEAR(v.P_new[x], ref.P_new[x], 1e-12) << x;
                for (size_t x = 0; x < ref.T.size(); x++) ASSERT_NEAR(v.T[x], ref.T[x], 1e-9 * (1.0 + std::fabs(ref.T[x]))) << x;
                // Padding individuals (missing everywhere) gather nothing.
                for (int k = 0; k < K; k++)
                    for (size_t i = static_cast<size_t>(I); i < v.T.size() / K; i++) ASSERT_EQ(v.T[k * (v.T.size() / K) + i], 0.0);
                // The skipped marker's row is not written.
                for (int k = 0; k < K; k++) EXPECT_EQ(v.P_new[1 * K + k], -1.0);
            }
        }
}

TEST(EngineKernel, LogLikelihoodIsTheModelsSum)
{
    // Two individuals, one marker, K = 1: h = p; genotypes 2 and missing.
    const double p = 0.3;
    uint8_t row[1] = {static_cast<uint8_t>(kHomSecond | (kMissing << 2))};
    double Q[kIndividualPad], P[1] = {p}, P_new[1], T[kIndividualPad] = {};
    for (double &q : Q) q = 1.0;
    KernelArgs a;
    a.K = 1;
    a.n_individuals = 2;
    a.i_pad = kIndividualPad;
    a.Q = Q;
    a.genotypes = row;
    a.row_bytes = 1;
    a.P = P;
    for (SimdLevel level : {SimdLevel::portable, SimdLevel::avx2, SimdLevel::avx512}) {
        if (level > cpu_simd_level()) continue;
        double ll = 0.0;
        em_block_at(level, a, 0, 1, P_new, T, &ll);
        EXPECT_NEAR(ll, 2.0 * std::log(p), 1e-14) << simd_level_name(level);
        EXPECT_NEAR(P_new[0], 1.0 - 1e-5, 1e-15);  // only A2 seen: the upper bound
    }
}

TEST(ExactSum, AnyGroupingGivesTheSameBits)
{
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-1e6, 1e6);
    std::vector<double> x(1000);
    for (auto &v : x) v = u(rng) * std::pow(10.0, static_cast<int>(rng() % 12) - 6);
    ExactSum forward, backward, halves[2];
    for (size_t i = 0; i < x.size(); i++) {
        ASSERT_TRUE(forward.add(x[i]));
        ASSERT_TRUE(backward.add(x[x.size() - 1 - i]));
        ASSERT_TRUE(halves[i % 2].add(x[i]));
    }
    halves[1].add(halves[0]);
    EXPECT_EQ(forward.raw(), backward.raw());
    EXPECT_EQ(forward.raw(), halves[1].raw());
    long double exact = 0.0L;
    for (double v : x) exact += v;
    EXPECT_NEAR(forward.value(), static_cast<double>(exact), 1e-9);
}

TEST(ExactSum, ConvertsExactlyAndRefusesWhatItCannotHold)
{
    struct Case {
        double x;
        bool ok;
        __int128 raw;
    };
    const __int128 one = static_cast<__int128>(1) << 64;
    const Case cases[] = {
        {1.0, true, one},
        {-2.5, true, -(one * 5 / 2)},
        {0x1p-64, true, 1},
        {0x1p-65, true, 0},  // below the resolution: truncated
        {-0x1p-70, true, 0},
        {0x1p61, true, one << 61},
        {0x1p62, false, 0},
        {INFINITY, false, 0},
        {NAN, false, 0},
    };
    for (const Case &c : cases) {
        ExactSum s;
        EXPECT_EQ(s.add(c.x), c.ok) << c.x;
        EXPECT_TRUE(s.raw() == c.raw) << c.x;
    }
}

}  // namespace
