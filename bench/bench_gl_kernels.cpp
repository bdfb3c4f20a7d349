// The GL kernels as the fit calls them, one block of 512 markers at a time
// (FitOptions::block_markers), one thread: 200 individuals x 5,120 markers
// of 2x reads (the simulator's read model), K = 3, 6, 7, 10 and 16. Time per entry is
// the figure to compare with the genotype kernels (bench_engine).
//
//   build/bench_gl_kernels [--benchmark_filter=...]
#include <map>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine_data.h"
#include "gl_kernel.h"
#include "newton_kernel.h"

using namespace tarnix;

namespace {

struct Setup : RandomPoint {
    static constexpr size_t kBlock = 512;
    GlStore store;
    explicit Setup(int K_) : RandomPoint(K_, 200, 5120, 5)
    {
        SimSettings s;
        s.individuals = static_cast<int64_t>(I);
        s.markers = static_cast<int64_t>(M);
        s.populations = K;
        s.seed = 3;
        store = read_model_gls(sim_store(s, nullptr), 2.0, 4);
    }
    GlKernelArgs args() const
    {
        GlKernelArgs a;
        static_cast<PointArgs &>(a) = RandomPoint::args();
        a.words = store.likelihoods.row(0);
        a.row_words = I;
        return a;
    }
};

const Setup &setup(int K)
{
    // Built once per K on first use, so a filtered run pays for its own K only.
    static std::map<int, std::unique_ptr<Setup>> made;
    std::unique_ptr<Setup> &s = made[K];
    if (!s) s = std::make_unique<Setup>(K);
    return *s;
}

// Time per individual-site entry of the whole matrix, the unit the docs quote.
void report_per_entry(benchmark::State &state, const Setup &s)
{
    state.counters["ns/entry"] = benchmark::Counter(static_cast<double>(s.I * s.M) * state.iterations(),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Second argument 1: the Hessians' diagonals only, as the sampled
// curvature's unsampled blocks ask (from K = 7 on).
void BM_gl_q_derivatives(benchmark::State &state)
{
    const Setup &s = setup(static_cast<int>(state.range(0)));
    GlKernelArgs a = s.args();
    a.hessian_diagonal = state.range(1) != 0;
    std::vector<double> G(s.K * s.ip), H(tri_size(s.K) * s.ip);
    double ll;
    for (auto _ : state) {
        for (size_t j = 0; j < s.M; j += Setup::kBlock) {
            gl_q_derivatives(a, j, j + Setup::kBlock, G.data(), H.data(), &ll);
            benchmark::DoNotOptimize(ll);
        }
    }
    report_per_entry(state, s);
}

void BM_gl_p_derivatives(benchmark::State &state)
{
    const Setup &s = setup(static_cast<int>(state.range(0)));
    std::vector<double> G(s.M * s.K), H(s.M * tri_size(s.K));
    for (auto _ : state) {
        for (size_t j = 0; j < s.M; j += Setup::kBlock) gl_p_derivatives(s.args(), j, j + Setup::kBlock, G.data(), H.data());
        benchmark::DoNotOptimize(H.data());
    }
    report_per_entry(state, s);
}

void BM_gl_em(benchmark::State &state)
{
    const Setup &s = setup(static_cast<int>(state.range(0)));
    std::vector<double> Pn(s.M * s.K), T(s.K * s.ip);
    double ll;
    for (auto _ : state) {
        for (size_t j = 0; j < s.M; j += Setup::kBlock) {
            gl_em_block(s.args(), j, j + Setup::kBlock, Pn.data(), T.data(), &ll);
            benchmark::DoNotOptimize(ll);
        }
    }
    report_per_entry(state, s);
}

}  // namespace

BENCHMARK(BM_gl_q_derivatives)->ArgsProduct({{3, 6, 7, 10, 16}, {0, 1}})->MeasureProcessCPUTime();
BENCHMARK(BM_gl_p_derivatives)->Arg(3)->Arg(6)->Arg(7)->Arg(10)->Arg(16)->MeasureProcessCPUTime();
BENCHMARK(BM_gl_em)->Arg(3)->Arg(6)->Arg(7)->Arg(10)->Arg(16)->MeasureProcessCPUTime();
BENCHMARK_MAIN();
