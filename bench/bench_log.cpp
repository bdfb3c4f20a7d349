// Times the C library's log in a plain loop against exactlog_batch, in ns
// per value, on numbers like the program's mixture probabilities (sums of
// products of numbers in (0, 1), mostly in [1e-3, 1]), and prints the ratio.
// Refuses to time anything if the two differ in one bit on these values.
//
//   bench_log [--tiny] [google-benchmark flags]
//
// --tiny uses 1000 values instead of 100000 (the build's smoke test).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "exactlog.h"

namespace {

int64_t g_n = 100000;

// Genotype probabilities of a K = 3 mixture, sum_k q_k g_k with g_k one of
// f^2, 2 f (1 - f), (1 - f)^2.
std::vector<double> mixture_probabilities(int64_t n)
{
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> x((size_t)n);
    for (double &v : x) {
        double q[3], s = 0.0, p = 0.0;
        for (double &qk : q) s += (qk = -std::log(1.0 - u(rng)));
        int g = (int)(rng() % 3);
        for (double qk : q) {
            double f = 0.01 + 0.98 * u(rng);
            double gk = g == 0 ? f * f : g == 1 ? 2.0 * f * (1.0 - f) : (1.0 - f) * (1.0 - f);
            p += qk / s * gk;
        }
        v = p;
    }
    return x;
}

const std::vector<double> &values()
{
    static const std::vector<double> x = mixture_probabilities(g_n);
    return x;
}

void BM_libm_log(benchmark::State &state)
{
    const std::vector<double> &x = values();
    std::vector<double> y(x.size());
    for (auto _ : state) {
        for (size_t j = 0; j < x.size(); j++) y[j] = std::log(x[j]);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
}

void BM_exactlog_batch(benchmark::State &state)
{
    const std::vector<double> &x = values();
    std::vector<double> y(x.size());
    for (auto _ : state) {
        exactlog_batch(x.data(), y.data(), (int64_t)x.size());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
}

// The console table plus ns per value and, at the end, their ratio.
class PerValueReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            // CPU time: the wall clock also counts other processes' turns.
            double ns = r.GetAdjustedCPUTime() * unit_ns(r.time_unit) / (double)g_n;
            ns_[r.benchmark_name()] = ns;
            std::printf("%-24s %.3f ns (CPU) per value\n", r.benchmark_name().c_str(), ns);
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (ns_.count("BM_libm_log") && ns_.count("BM_exactlog_batch"))
            std::printf("libm log / exactlog_batch = %.2f\n", ns_["BM_libm_log"] / ns_["BM_exactlog_batch"]);
    }

private:
    static double unit_ns(benchmark::TimeUnit u)
    {
        return u == benchmark::kSecond ? 1e9 : u == benchmark::kMillisecond ? 1e6 : u == benchmark::kMicrosecond ? 1e3 : 1.0;
    }
    std::map<std::string, double> ns_;
};

bool batch_matches_libm()
{
    const std::vector<double> &x = values();
    std::vector<double> y(x.size());
    exactlog_batch(x.data(), y.data(), (int64_t)x.size());
    for (size_t j = 0; j < x.size(); j++) {
        double want = std::log(x[j]);
        if (std::memcmp(&want, &y[j], sizeof want) != 0) {
            std::fprintf(stderr, "exactlog_batch differs from log at %a: %a, library %a\n", x[j], y[j], want);
            return false;
        }
    }
    return true;
}

}  // namespace

BENCHMARK(BM_libm_log);
BENCHMARK(BM_exactlog_batch);

int main(int argc, char **argv)
{
    std::vector<char *> args;
    for (int a = 0; a < argc; a++) {
        if (strcmp(argv[a], "--tiny") == 0) {
            g_n = 1000;
            continue;
        }
        args.push_back(argv[a]);
    }
    if (!batch_matches_libm()) return 1;
    const std::vector<double> &x = values();
    int64_t certified = exactlog_certified_count(x.data(), (int64_t)x.size(), EXACTLOG_LIBM_MAX_ULP);
    if (certified >= 0)
        std::printf("vector path certifies %.2f%% of the values\n", 100.0 * (double)certified / (double)x.size());
    int n = (int)args.size();
    benchmark::Initialize(&n, args.data());
    PerValueReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
