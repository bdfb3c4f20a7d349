// Times the EM step and one factorisation sweep, the program's kernels
// against the straightforward loops of reference_kernels.h, in ns per
// genotype, and refuses to time a kernel whose results differ by one bit.
//
//   bench_kernels [--tiny] [google-benchmark flags]
//
// The default size is I = 1000, M = 10000 at K = 2, 3, 6; --tiny runs a
// small problem once (the build's smoke test). The data come from the
// simulator library (fixtures.h).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_tiny.h"

#include "cpu_features.h"
#include "fixtures.h"
#include "reference_kernels.h"
#include "nonnegfactor.h"
#include "nrutil.h"
#include "tarnixSNP.h"

namespace {

int64_t g_I = 1000, g_M = 10000;
bool g_differs = false;  // any kernel differed from its baseline: the run fails
// ns per genotype of the fastest timing of each kernel (repetitions give
// several; the fastest is the least disturbed by other work): [em][base][K]
double g_ns[2][2][7] = {};

// Genotypes from the simulator (1% missing, 0.5% half-missing) and a start
// drawn from its model.
struct Data {
    int32_t K;
    int64_t I, M;
    GenoData geno;
    std::vector<int32_t> ic, mc, pure;
    std::vector<double> total;
    Mat P0, Q0;
    double **P, **Q;

    Data(int32_t k, int64_t i, int64_t m) : K(k), I(i), M(m), geno(random_geno(i, m, k, 2024 + (uint64_t)k, 0.01, 0.005)),
        ic(ind_counts(geno)), mc(marker_counts(geno)), pure((size_t)i, -1), total(ic.begin(), ic.end()),
        P0(k, m), Q0(k, i), P(P0.m), Q(Q0.m)
    {
        random_start(P0, Q0, 7 + (uint64_t)k);
    }
};

double **clone(double **X, int32_t K, int64_t N)
{
    double **Y = dmatrix(0, K - 1, 0, (int32_t)N - 1);
    for (int32_t k = 0; k < K; k++) memcpy(Y[k], X[k], sizeof(double) * (size_t)N);
    return Y;
}

bool same(double **X, double **Y, int32_t K, int64_t N)
{
    for (int32_t k = 0; k < K; k++)
        if (memcmp(X[k], Y[k], sizeof(double) * (size_t)N) != 0) return false;
    return true;
}

// Working copies of P and the two Q matrices for one kernel run.
struct Work {
    const Data &d;
    double **P, **Q, **Q2;
    std::vector<int32_t> pure;
    std::vector<double> A, B, W;
    double **gram;
    explicit Work(const Data &dd) : d(dd), P(clone(dd.P, dd.K, dd.M)), Q(clone(dd.Q, dd.K, dd.I)),
        Q2(clone(dd.Q, dd.K, dd.I)), pure(dd.pure), A((size_t)dd.K), B((size_t)dd.K), W((size_t)dd.K),
        gram(dmatrix(0, dd.K - 1, 0, dd.K - 1)) {}
    ~Work()
    {
        free_dmatrix(P, 0, d.K - 1, 0, (int32_t)d.M - 1);
        free_dmatrix(Q, 0, d.K - 1, 0, (int32_t)d.I - 1);
        free_dmatrix(Q2, 0, d.K - 1, 0, (int32_t)d.I - 1);
        free_dmatrix(gram, 0, d.K - 1, 0, d.K - 1);
    }
    genomat G() const { return const_cast<genomat>(d.geno.rows.data()); }
    double em(bool base, int32_t t)
    {
        auto f = base ? baseline::EMstep : EMstep;
        return f(d.K, G(), d.total.data(), P, Q2, Q, A.data(), B.data(), W.data(), t, d.M, d.I, pure.data());
    }
    void sweep(bool base)
    {
        auto f = base ? baseline::sweep : factor_sweep;
        f(d.M, d.I, d.K, G(), d.ic.data(), d.mc.data(), P, Q, pure.data(), gram, A.data(), B.data());
    }
};

std::unique_ptr<Data> g_data[7];

const Data &data(int32_t K)
{
    if (!g_data[K]) g_data[K] = std::make_unique<Data>(K, g_I, g_M);
    return *g_data[K];
}

// Both kernels from the same state, two steps each (one with pseudo-counts,
// one without), must agree to the last bit.
bool identical(const Data &d, bool em)
{
    Work a(d), b(d);
    for (int32_t t : {0, 150}) {
        if (em) {
            if (a.em(true, t) != b.em(false, t)) return false;
            std::swap(a.Q, a.Q2), std::swap(b.Q, b.Q2);
        } else {
            a.sweep(true), b.sweep(false);
        }
    }
    return same(a.P, b.P, d.K, d.M) && same(a.Q, b.Q, d.K, d.I) && a.pure == b.pure;
}

void run(benchmark::State &state, bool em, bool base)
{
    const Data &d = data((int32_t)state.range(0));
    if (!identical(d, em)) {
        g_differs = true;
        state.SkipWithError("program kernel differs from the baseline");
        return;
    }
    Work w(d);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (em)
            benchmark::DoNotOptimize(w.em(base, 150));
        else
            w.sweep(base);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double ns = seconds * 1e9 / ((double)state.iterations() * (double)(d.I * d.M));
    state.counters["ns_per_genotype"] = ns;
    double &best = g_ns[em][base][d.K];
    if (best == 0.0 || ns < best) best = ns;
}

void BM_EMstep_baseline(benchmark::State &s) { run(s, true, true); }
void BM_EMstep_program(benchmark::State &s) { run(s, true, false); }
void BM_sweep_baseline(benchmark::State &s) { run(s, false, true); }
void BM_sweep_program(benchmark::State &s) { run(s, false, false); }

}  // namespace

BENCHMARK(BM_EMstep_baseline)->Arg(2)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EMstep_program)->Arg(2)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sweep_baseline)->Arg(2)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sweep_program)->Arg(2)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The path the program's kernels take here (TARNIX_SIMD can lower it).
    benchmark::AddCustomContext("simd_level", tarnix::simd_level_name(tarnix::simd_level()));
    run_benchmarks(argc, argv, [] { g_I = 40, g_M = 300; });
    // The figure that matters: program time over baseline time, same run.
    for (int em = 1; em >= 0; em--)
        for (int K = 1; K < 7; K++)
            if (g_ns[em][0][K] > 0.0 && g_ns[em][1][K] > 0.0)
                printf("%-6s K=%d  program/baseline = %.3f\n", em ? "EMstep" : "sweep", K,
                       g_ns[em][0][K] / g_ns[em][1][K]);
    return g_differs ? 1 : 0;
}
