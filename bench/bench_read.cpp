// Throughput and peak memory of the genotype reader.
//
//   bench_read [benchmark flags] PED I M   reads an existing PED file of I
//                                          individuals and M markers (e.g.
//                                          made with tarnix-sim)
//   bench_read [benchmark flags]           writes a small file itself (smoke run)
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
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tarnixSNP.h"

namespace {

struct Input {
    std::string path;
    int64_t I = 0, M = 0, bytes = 0;
    double baseline_mb = 0;
};

double peak_rss_mb()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// Writes a well-formed PED file line by line (memory stays small).
bool write_ped(const std::string &path, int64_t I, int64_t M)
{
    FILE *f = fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    std::mt19937 rng(1);
    const char *gts[] = {"1 1", "1 2", "2 2", "0 0", "2 1", "1 0"};
    std::string line;
    for (int64_t i = 0; i < I; ++i) {
        line = "FAM" + std::to_string(i + 1) + " IND" + std::to_string(i + 1) + " 0 0 0 -9";
        for (int64_t m = 0; m < M; ++m) {
            line += ' ';
            line += gts[rng() % 6];
        }
        line += '\n';
        fwrite(line.data(), 1, line.size(), f);
    }
    return fclose(f) == 0;
}

// Reads the whole file once; returns its size.
int64_t warm_page_cache(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    std::vector<char> buf(1 << 20);
    int64_t total = 0;
    ssize_t n;
    while ((n = read(fd, buf.data(), buf.size())) > 0) total += n;
    close(fd);
    return total;
}

// Sends the reader's progress lines to /dev/null while it is timed; the
// benchmark's own report also goes to stdout.
struct Quiet {
    int saved;
    Quiet()
    {
        fflush(stdout);
        saved = dup(1);
        int nul = open("/dev/null", O_WRONLY);
        dup2(nul, 1);
        close(nul);
    }
    ~Quiet()
    {
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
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
        made = (std::filesystem::temp_directory_path() / ("bench_read_" + std::to_string(getpid()) + ".ped")).string();
        in.path = made;
        in.I = 200;
        in.M = 5000;
        if (!write_ped(made, in.I, in.M)) {
            fprintf(stderr, "bench_read: cannot write %s\n", made.c_str());
            return 1;
        }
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
    if (!made.empty()) remove(made.c_str());
    return 0;
}
