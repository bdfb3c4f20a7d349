// The engine's EM update against the classic EMstep on the same genotypes,
// in ns per genotype on one thread, and the whole HapMap 3 fit on one and
// two threads.
//
//   bench_engine [--tiny] [google-benchmark flags]
//
// Default size: I = 1000, M = 10000, K = 3, drawn by the simulator (Fst 0.1,
// 1% missing). --tiny runs a small problem and skips the HapMap 3 fits.
// Per-genotype figures use the thread's CPU time (the single-threaded cases
// run on the calling thread), so that other work on a shared machine does
// not enter the ratio; the HapMap 3 fits report wall time.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_tiny.h"
#include "em_kernel.h"
#include "fit_passes.h"
#include "engine_data.h"
#include "fit.h"
#include "genotype_input.h"
#include "hard_calls.h"
#include "newton_kernel.h"
#include "newton_step.h"
#include "nrutil.h"
#include "tarnixSNP.h"

using namespace tarnix;

namespace {

int64_t g_I = 1000, g_M = 10000;
bool g_tiny = false;
std::map<std::string, double> g_ns;  // fastest ns per genotype of each case

double thread_cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

struct Data {
    int K;
    GenotypeStore store;
    // The same genotypes for the classic kernel: one byte per genotype.
    std::vector<geno_t> block;
    std::vector<geno_t *> rows;
    std::vector<double> total;
    explicit Data(int k) : K(k)
    {
        SimSettings s;
        s.individuals = g_I;
        s.markers = g_M;
        s.populations = k;
        s.missing = 0.01;
        s.seed = 7;
        store = sim_store(s, nullptr);
        const size_t I = (size_t)g_I, M = (size_t)g_M;
        block.resize(I * M);
        rows.resize(I);
        total.assign(I, 0.0);
        static const geno_t classic[4] = {0, GENO_MISSING, 1, 2};
        for (size_t i = 0; i < I; i++) {
            rows[i] = block.data() + i * M;
            for (size_t m = 0; m < M; m++) {
                rows[i][m] = classic[store.genotypes.get(m, i)];
                total[i] += allelect[rows[i][m]];
            }
        }
    }
};

std::unique_ptr<Data> g_data[kMaxK + 1];  // by K
const Data &data(int K)
{
    if (!g_data[K]) g_data[K] = std::make_unique<Data>(K);
    return *g_data[K];
}

// A start point shared by both sides: Q rows from a fixed pattern, P 0.3..0.7.
void start_point(int K, size_t I, size_t M, std::vector<double> *Q, std::vector<double> *P)
{
    Q->assign(I * K, 0.0);
    P->assign(M * K, 0.0);
    for (size_t i = 0; i < I; i++) {
        double s = 0.0;
        for (int k = 0; k < K; k++) s += ((*Q)[i * K + k] = 1.0 + (double)((i * 7 + k * 3) % 5));
        for (int k = 0; k < K; k++) (*Q)[i * K + k] /= s;
    }
    for (size_t x = 0; x < M * K; x++) (*P)[x] = 0.3 + 0.4 * (double)(x % 11) / 10.0;
}

void record(benchmark::State &state, const std::string &name, double seconds, double genotypes)
{
    const double ns = seconds * 1e9 / ((double)state.iterations() * genotypes);
    state.counters["cpu_ns_per_genotype"] = ns;
    auto it = g_ns.find(name);
    if (it == g_ns.end() || ns < it->second) g_ns[name] = ns;
}

void BM_classic_EMstep(benchmark::State &state)
{
    const int K = (int)state.range(0);
    const Data &d = data(K);
    const int64_t I = g_I, M = g_M;
    std::vector<double> q, p;
    start_point(K, (size_t)I, (size_t)M, &q, &p);
    double **P = dmatrix(0, K - 1, 0, (int32_t)M - 1), **Q = dmatrix(0, K - 1, 0, (int32_t)I - 1),
           **Q2 = dmatrix(0, K - 1, 0, (int32_t)I - 1);
    for (int k = 0; k < K; k++) {
        for (int64_t m = 0; m < M; m++) P[k][m] = p[(size_t)m * K + k];
        for (int64_t i = 0; i < I; i++) Q[k][i] = Q2[k][i] = q[(size_t)i * K + k];
    }
    std::vector<int32_t> pure((size_t)I, -1);
    std::vector<double> A(K), B(K), W(K);
    double seconds = 0.0;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        benchmark::DoNotOptimize(EMstep(K, const_cast<genomat>(d.rows.data()), d.total.data(), P, Q2, Q, A.data(),
                                        B.data(), W.data(), 150, M, I, pure.data()));
        seconds += thread_cpu_seconds() - t0;
        std::swap(Q, Q2);
    }
    record(state, "classic/" + std::to_string(K), seconds, (double)(I * M));
    free_dmatrix(P, 0, K - 1, 0, (int32_t)M - 1);
    free_dmatrix(Q, 0, K - 1, 0, (int32_t)I - 1);
    free_dmatrix(Q2, 0, K - 1, 0, (int32_t)I - 1);
}

// The shared start point at K on the simulated data in the kernels' layout
// (Q component-major, rows padded), and the kernels' arguments on it.
struct KernelPoint {
    std::vector<double> Q, P;
    size_t ip = 0;
    KernelArgs args;
    explicit KernelPoint(int K)
    {
        const Data &d = data(K);
        const size_t I = (size_t)g_I, M = (size_t)g_M;
        ip = padded_individuals(I);
        std::vector<double> q;
        start_point(K, I, M, &q, &P);
        Q.assign(K * ip, 1.0 / K);
        for (size_t i = 0; i < I; i++)
            for (int k = 0; k < K; k++) Q[k * ip + i] = q[i * K + k];
        args.K = K;
        args.n_individuals = I;
        args.i_pad = ip;
        args.Q = Q.data();
        args.genotypes = d.store.genotypes.row(0);
        args.row_bytes = d.store.genotypes.bytes_per_marker();
        args.P = P.data();
    }
    KernelPoint(const KernelPoint &) = delete;  // args point into Q and P
    KernelPoint &operator=(const KernelPoint &) = delete;
};

// Times update(pass, Q, P, Q2, P2, &ll) on one thread over the simulated
// data at K = state.range(0) from the shared start values, in thread CPU
// time per genotype, recorded as `name`/K.
template <class Update>
void time_update(benchmark::State &state, const std::string &name, Update update)
{
    const int K = (int)state.range(0);
    const Data &d = data(K);
    const size_t I = (size_t)g_I, M = (size_t)g_M;
    ThreadPool pool(1);
    const FitOptions o = default_fit_options();
    const StoredCallRows rows(d.store.genotypes);
    const HardCalls calls(rows);
    FitPasses pass(calls, 0, M, K, o.eps, o.block_markers, &pool, nullptr);
    if (!pass.prepare(false).ok()) {
        state.SkipWithError("prepare failed");
        return;
    }
    std::vector<double> q, P, P2(M * K);
    start_point(K, I, M, &q, &P);
    const size_t ip = pass.i_pad();
    std::vector<double> Q(K * ip, 1.0 / K), Q2(K * ip);
    for (size_t i = 0; i < I; i++)
        for (int k = 0; k < K; k++) Q[k * ip + i] = q[i * K + k];
    double seconds = 0.0;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        const Status st = update(pass, Q.data(), P.data(), Q2.data(), P2.data());
        seconds += thread_cpu_seconds() - t0;
        if (!st.ok()) state.SkipWithError(st.message().c_str());
        benchmark::DoNotOptimize(Q2.data());
        benchmark::DoNotOptimize(P2.data());
    }
    record(state, name + "/" + std::to_string(K), seconds, (double)(I * M));
}

const std::vector<int> kNoneFixed;

// One EM update of P and Q by the engine: kernel, exact block reductions
// and the Q normalisation; with_ll adds the log-likelihood.
void engine_update(benchmark::State &state, bool with_ll)
{
    time_update(state, with_ll ? "engine+ll" : "engine",
                [with_ll](FitPasses &pass, const double *Q, const double *P, double *Q2, double *P2) {
                    double ll = 0.0;
                    return pass.step(Q, P, Q2, P2, true, kNoneFixed, with_ll ? &ll : nullptr);
                });
}

// One block-relaxation Newton update (every Q row, then every P row), with
// the log-likelihood its first pass gives: the fit's map.
void BM_newton_update(benchmark::State &state)
{
    time_update(state, "newton+ll", [](FitPasses &pass, const double *Q, const double *P, double *Q2, double *P2) {
        double ll = 0.0;
        Status st = pass.newton_q(Q, P, Q2, kNoneFixed, &ll);
        return st.ok() ? pass.newton_p(Q2, P, P2) : st;
    });
}

void BM_engine_update(benchmark::State &state) { engine_update(state, false); }
void BM_engine_update_loglik(benchmark::State &state) { engine_update(state, true); }

// The kernel alone at each vector level this CPU has.
void BM_kernel(benchmark::State &state)
{
    const int K = 3;
    const SimdLevel level = (SimdLevel)state.range(0);
    if (level > cpu_simd_level()) {
        state.SkipWithError("not supported by this CPU");
        return;
    }
    const size_t I = (size_t)g_I, M = (size_t)g_M;
    const KernelPoint x(K);
    const KernelArgs &a = x.args;
    std::vector<double> P2(M * K), T(K * x.ip);
    double seconds = 0.0;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        em_block_at(level, a, 0, M, P2.data(), T.data(), nullptr);
        seconds += thread_cpu_seconds() - t0;
        benchmark::DoNotOptimize(T.data());
    }
    record(state, std::string("kernel/") + simd_level_name(level), seconds, (double)(I * M));
}

// One Newton kernel alone at K = state.range(0), the best vector level,
// called block by block as the fit calls it: state.range(1) = 0 the Q
// derivatives with the full Hessians, 1 with their diagonals only (both with
// the log-likelihood), 2 the P derivatives.
void BM_newton_kernel(benchmark::State &state)
{
    static const char *const kParts[] = {"q_full", "q_diagonal", "p"};
    const int K = (int)state.range(0), part = (int)state.range(1);
    const size_t I = (size_t)g_I, M = (size_t)g_M;
    const size_t tri = tri_size((size_t)K), block = (size_t)default_fit_options().block_markers;
    const KernelPoint x(K);
    KernelArgs a = x.args;
    a.hessian_diagonal = part == 1;
    std::vector<double> G(std::max((size_t)K * x.ip, M * K)), H(std::max(tri * x.ip, M * tri));
    double seconds = 0.0, ll = 0.0;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        for (size_t j0 = 0; j0 < M; j0 += block) {
            const size_t j1 = std::min(M, j0 + block);
            if (part == 2)
                p_derivatives(a, j0, j1, G.data(), H.data());
            else
                q_derivatives(a, j0, j1, G.data(), H.data(), &ll);
        }
        seconds += thread_cpu_seconds() - t0;
        benchmark::DoNotOptimize(G.data());
        benchmark::DoNotOptimize(H.data());
    }
    record(state, std::string("newton_kernel/") + kParts[part] + "/" + std::to_string(K), seconds, (double)(I * M));
}

// The P rows' constrained Newton steps alone at K = state.range(0), from
// the derivatives at the start point of the update benchmarks, in thread
// CPU time per genotype of the data they summarise.
void BM_newton_box_step(benchmark::State &state)
{
    const int K = (int)state.range(0);
    const size_t I = (size_t)g_I, M = (size_t)g_M;
    const size_t tri = tri_size((size_t)K);
    const KernelPoint x(K);
    const std::vector<double> &P = x.P;
    std::vector<double> G(M * K), H(M * tri), out(M * K);
    p_derivatives(x.args, 0, M, G.data(), H.data());
    const double eps = default_fit_options().eps;
    double seconds = 0.0;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        for (size_t j = 0; j < M; j++) newton_box_step(K, &P[j * K], &G[j * K], &H[j * tri], eps, &out[j * K]);
        seconds += thread_cpu_seconds() - t0;
        benchmark::DoNotOptimize(out.data());
    }
    record(state, "newton_box_step/" + std::to_string(K), seconds, (double)(I * M));
}

// The whole HapMap 3 run (K = 3, seed 1, defaults) on T threads: read once,
// fit timed.
void BM_hapmap3_fit(benchmark::State &state)
{
    static GenotypeStore store;
    static bool tried = false, ok = false;
    if (!tried) {
        tried = true;
        ReadReport rr;
        ok = read_genotypes(InputSpec{InputFormat::bed, TARNIX_SOURCE_DIR "/data/hapmap3/hapmap3"}, &store, &rr).ok();
    }
    if (!ok) {
        state.SkipWithError("cannot read data/hapmap3/hapmap3");
        return;
    }
    FitOptions o = default_fit_options();
    o.K = 3;
    o.threads = (int)state.range(0);
    double seconds = 0.0;
    FitResult r;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Status st = fit(store, o, nullptr, &r, nullptr);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!st.ok()) state.SkipWithError(st.message().c_str());
    }
    state.counters["loglik"] = r.loglik;
    state.counters["iterations"] = r.iterations;
    state.counters["updates"] = (double)r.updates;
    const double s = seconds / (double)state.iterations();
    auto it = g_ns.find("hapmap3/" + std::to_string(o.threads));
    if (it == g_ns.end() || s < it->second) g_ns["hapmap3/" + std::to_string(o.threads)] = s;
}

}  // namespace

BENCHMARK(BM_classic_EMstep)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_engine_update)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_engine_update_loglik)->Arg(3)->Arg(5)->Arg(8)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_newton_update)->Arg(3)->Arg(5)->Arg(8)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_newton_kernel)->ArgsProduct({{3, 8, 12, 16}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_newton_box_step)->Arg(3)->Arg(8)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kernel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hapmap3_fit)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    run_benchmarks(argc, argv, [] {
        g_I = 41, g_M = 300;
        g_tiny = true;
    });
    auto get = [](const std::string &k) { auto it = g_ns.find(k); return it == g_ns.end() ? 0.0 : it->second; };
    const double c = get("classic/3"), e = get("engine/3"), el = get("engine+ll/3");
    if (c > 0 && e > 0) printf("EM update K=3, one thread: engine/classic = %.3f (engine %.3f ns, classic %.3f ns of CPU time per genotype)\n", e / c, e, c);
    if (c > 0 && el > 0) printf("EM update with log-likelihood K=3: engine/classic = %.3f\n", el / c);
    const double n = get("newton+ll/3");
    if (c > 0 && n > 0) printf("Newton update (Q then P) with log-likelihood K=3: engine/classic EM update = %.3f\n", n / c);
    const double h1 = get("hapmap3/1"), h2 = get("hapmap3/2");
    if (h1 > 0 && h2 > 0) printf("HapMap3 fit: 1 thread %.3f s, 2 threads %.3f s, speed-up %.2f\n", h1, h2, h1 / h2);
    return 0;
}
