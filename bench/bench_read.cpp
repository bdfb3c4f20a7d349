// Throughput and peak memory of the genotype reader.
//
//   bench_read [benchmark flags] PED I M   reads an existing PED file of I
//                                          individuals and M markers (e.g.
//                                          made with tarnix-sim)
//   bench_read [benchmark flags]           has the simulator write a small
//                                          file (smoke run)
//
// The file is read once before timing so that it sits in the page cache.
// Counters: MB_per_s (file megabytes per second of wall time), peak_rss_MB
// (the process's high-water mark), baseline_MB (resident before the first
// read), bound_MB (genotype block + row index + line buffer with its
// read-ahead + ID strings: what the read may add to the baseline).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_files.h"
#include "simulate.h"
#include "tarnixSNP.h"

namespace {

struct Input {
    std::string path;
    int64_t I = 0, M = 0, bytes = 0;
    double baseline_mb = 0;
};


void BM_loadaffy_flat(benchmark::State &st, const Input *in)
{
    std::vector<char *> ids(static_cast<size_t>(in->I > 0 ? in->I : 1));
    int64_t idbytes = 0;
    for (auto _ : st) {
        int32_t flag = 0;
        genomat G;
        {
            Quiet q;
            G = loadaffy_flat(in->path.c_str(), ids.data(), in->I, in->M, &flag);
        }
        if (G == nullptr) {
            st.SkipWithError("the file's dimensions differ from I and M");
            break;
        }
        st.PauseTiming();
        benchmark::DoNotOptimize(G[in->I - 1][in->M - 1]);
        idbytes = 0;
        for (int64_t i = 0; i < in->I; ++i) idbytes += static_cast<int64_t>(strlen(ids[i])) + 1;
        freeids(ids.data(), in->I);
        freeaffy_flat(G);
        st.ResumeTiming();
    }
    const double mb = 1e6;
    st.SetBytesProcessed(st.iterations() * in->bytes);
    st.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(st.iterations() * in->bytes) / mb,
                                                 benchmark::Counter::kIsRate);
    st.counters["block_MB"] = static_cast<double>(in->I * in->M) / (1 << 20);
    st.counters["bound_MB"] =
        static_cast<double>(in->I * in->M + in->I * 8 + (6 * in->M + 1000 + (1 << 20)) + idbytes) / (1 << 20);
    st.counters["baseline_MB"] = in->baseline_mb;
    st.counters["peak_rss_MB"] = peak_rss_mb();
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    Input in;
    std::string made;
    if (argc == 4) {
        in.path = argv[1];
        in.I = strtoll(argv[2], nullptr, 10);
        in.M = strtoll(argv[3], nullptr, 10);
    } else if (argc == 1) {
        // The simulator writes the file (with its companions), missing and
        // half-missing genotypes included so that every reader path runs.
        const std::string prefix =
            (std::filesystem::temp_directory_path() / ("bench_read_" + std::to_string(getpid()))).string();
        SimSettings s;
        s.individuals = in.I = 200;
        s.markers = in.M = 5000;
        s.missing = 0.05;
        s.half_missing = 0.05;
        const std::string failed = write_dataset(s, prefix, nullptr);
        if (!failed.empty()) {
            fprintf(stderr, "bench_read: %s\n", failed.c_str());
            return 1;
        }
        made = prefix;
        in.path = prefix + ".ped";
    } else {
        fprintf(stderr, "usage: bench_read [benchmark flags] [PED I M]\n");
        return 2;
    }
    if (in.I < 1 || in.M < 1) {
        fprintf(stderr, "bench_read: I and M must be at least 1\n");
        return 2;
    }
    in.bytes = warm_page_cache(in.path);
    if (in.bytes < 0) {
        fprintf(stderr, "bench_read: cannot read %s\n", in.path.c_str());
        return 1;
    }
    in.baseline_mb = peak_rss_mb();
    benchmark::RegisterBenchmark("loadaffy_flat", BM_loadaffy_flat, &in)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!made.empty())
        for (const char *suffix : SIM_SUFFIXES) remove((made + suffix).c_str());
    return 0;
}
