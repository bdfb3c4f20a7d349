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
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_tiny.h"

#include "cpu_features.h"
#include "factorkernel.h"
#include "fixtures.h"
#include "nonnegfactor.h"
#include "nrutil.h"

namespace {

int64_t g_I = 1000, g_M = 10000;

// Genotypes from the simulator in the proportions of real data (1%
// missing, 0.5% half-missing), P and Q drawn from its model, Gram matrices
// of the start.
struct Setup {
    int32_t K;
    GenoData geno;
    std::vector<int32_t> ic, mc, pure;
    Mat P, Q, gram;
    std::vector<double> num, den;
    explicit Setup(int32_t k) : K(k), geno(random_geno(g_I, g_M, k, 7 + (uint64_t)k, 0.01, 0.005)),
        ic(ind_counts(geno)), mc(marker_counts(geno)), pure((size_t)g_I, -1), P(k, g_M), Q(k, g_I), gram(k, k),
        num((size_t)k), den((size_t)k)
    {
        random_start(P, Q, 8 + (uint64_t)k);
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
    outmult(p_half ? s.Q.m : s.P.m, K, p_half ? g_I : g_M, s.gram.m);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (p_half)
            update_P_isa(isa, g_M, g_I, K, s.geno.G(), s.mc.data(), s.P.m, s.Q.m, s.gram.m, s.num.data(), s.den.data());
        else
            update_Q_isa(isa, g_M, g_I, K, s.geno.G(), s.ic.data(), s.P.m, s.Q.m, s.pure.data(), s.gram.m,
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
