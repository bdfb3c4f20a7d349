// Times the two half-sweeps of the factorisation refinement on their own,
// on every instruction set this processor runs, in ns per genotype:
//
//   bench_factor [--tiny] [google-benchmark flags]
//
// Arguments: K, instruction set (tarnix::SimdLevel: 0 = portable, 1 = AVX2,
// 2 = AVX-512; the levels this CPU lacks are skipped). Default size
// I = 1000, M = 10000; --tiny runs a small odd-sized problem.
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_tiny.h"

#include "cpu_features.h"
#include "factorkernel.h"
#include "nonnegfactor.h"
#include "nrutil.h"

namespace {

int64_t g_I = 1000, g_M = 10000;

// Codes in the proportions of real data (1% missing, 0.5% half-missing),
// P and Q in their usual ranges, Gram matrices of the start.
struct Setup {
    int32_t K;
    std::vector<geno_t> block;
    std::vector<geno_t *> rows;
    std::vector<int32_t> ic, mc, pure;
    double **P, **Q, **gram;
    std::vector<double> num, den;
    explicit Setup(int32_t k) : K(k), block((size_t)(g_I * g_M)), rows((size_t)g_I), ic((size_t)g_I, 1),
        mc((size_t)g_M, 1), pure((size_t)g_I, -1), num((size_t)k), den((size_t)k)
    {
        std::mt19937_64 rng(7 + (uint64_t)k);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (size_t n = 0; n < block.size(); n++) {
            const double v = u(rng);
            block[n] = v < 0.01 ? GENO_MISSING : v < 0.015 ? (geno_t)(3 + (v < 0.0125)) : (geno_t)(rng() % 3);
        }
        for (int64_t i = 0; i < g_I; i++) rows[(size_t)i] = block.data() + i * g_M;
        P = dmatrix(0, K - 1, 0, (int32_t)g_M - 1);
        Q = dmatrix(0, K - 1, 0, (int32_t)g_I - 1);
        gram = dmatrix(0, K - 1, 0, K - 1);
        for (int32_t c = 0; c < K; c++) {
            for (int64_t j = 0; j < g_M; j++) P[c][j] = 0.05 + 0.9 * u(rng);
            for (int64_t i = 0; i < g_I; i++) Q[c][i] = u(rng) / K;
        }
    }
    ~Setup()
    {
        free_dmatrix(P, 0, K - 1, 0, (int32_t)g_M - 1);
        free_dmatrix(Q, 0, K - 1, 0, (int32_t)g_I - 1);
        free_dmatrix(gram, 0, K - 1, 0, K - 1);
    }
};

void run(benchmark::State &state, bool p_half)
{
    const int32_t K = (int32_t)state.range(0);
    const tarnix::SimdLevel isa = (tarnix::SimdLevel)state.range(1);
    if (isa > tarnix::cpu_simd_level()) {
        state.SkipWithError("instruction set not supported here");
        return;
    }
    Setup s(K);
    outmult(p_half ? s.Q : s.P, K, p_half ? g_I : g_M, s.gram);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (p_half)
            update_P_isa(isa, g_M, g_I, K, s.rows.data(), s.mc.data(), s.P, s.Q, s.gram, s.num.data(), s.den.data());
        else
            update_Q_isa(isa, g_M, g_I, K, s.rows.data(), s.ic.data(), s.P, s.Q, s.pure.data(), s.gram,
                         s.num.data(), s.den.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Keep the matrices in range: the sums, not the values, are timed.
        for (int32_t c = 0; c < K; c++) {
            for (int64_t j = 0; p_half && j < g_M; j++) s.P[c][j] = 0.5;
            for (int64_t i = 0; !p_half && i < g_I; i++) s.Q[c][i] = 0.5 / K;
        }
    }
    state.counters["ns_per_genotype"] = seconds * 1e9 / ((double)state.iterations() * (double)(g_I * g_M));
}

void BM_P_half(benchmark::State &s) { run(s, true); }
void BM_Q_half(benchmark::State &s) { run(s, false); }

}  // namespace

BENCHMARK(BM_P_half)->ArgsProduct({{1, 2, 3, 4, 6, 7}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Q_half)->ArgsProduct({{1, 2, 3, 4, 6, 7}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::AddCustomContext("simd_level", tarnix::simd_level_name(tarnix::simd_level()));
    run_benchmarks(argc, argv, [] { g_I = 37, g_M = 301; });
    return 0;
}
