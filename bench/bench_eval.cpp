// Times the residual correlation of --eval (residual_correlation.h) on
// simulated data with 1% missing genotypes, on 1 and 2 threads:
//
//   bench_eval [--tiny] [google-benchmark flags]
//
// Default size I = 1000, M = 5000, K = 4 (42.5 s on 2 threads): evalAdmix's
// five leave-one-out EM steps make the work (5 + 1) I^2 M K, sixteen times
// this at 2000 x 20000; --tiny runs a small problem. The 1-thread run is
// the baseline to quote the 2-thread one against.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_tiny.h"

#include "engine_data.h"
#include "residual_correlation.h"

namespace {

int64_t g_I = 1000, g_M = 5000;

struct Data {
    tarnix::GenotypeStore store;
    std::vector<double> q, p;
};

const Data &data()
{
    static std::unique_ptr<Data> d;
    if (!d) {
        SimSettings s;
        s.individuals = g_I;
        s.markers = g_M;
        s.populations = 4;
        s.fst = 0.1;
        s.alpha = 0.5;
        s.missing = 0.01;
        s.seed = 3;
        SimTruth truth;
        d.reset(new Data{sim_store(s, &truth), {}, {}});
        d->q = truth_q(truth);
        d->p = truth_p(truth);
    }
    return *d;
}

void BM_residual_correlation(benchmark::State &state)
{
    const Data &d = data();
    tarnix::ThreadPool pool(static_cast<int>(state.range(0)));
    std::vector<double> corr;
    for (auto _ : state) {
        const tarnix::Status st = tarnix::residual_correlation(d.store.genotypes, d.q, d.p, 4, 5, &pool, &corr);
        if (!st.ok()) state.SkipWithError(st.message().c_str());
        benchmark::DoNotOptimize(corr.data());
    }
    state.counters["individuals"] = static_cast<double>(g_I);
    state.counters["markers"] = static_cast<double>(g_M);
}
BENCHMARK(BM_residual_correlation)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    run_benchmarks(argc, argv, [] {
        g_I = 60;
        g_M = 700;
    });
    return 0;
}
