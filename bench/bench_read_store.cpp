// Load time and peak memory of the genotype store's readers, each against a
// baseline measured in the same run:
//   bed/read_genotypes        the .bed reader (target: >= 1 GB/s of .bed
//                             from the page cache) vs bed/raw_read_of_the_file
//                             (read() of the .bed alone: the floor)
//   bcf/read_genotypes        vs bcf/bcftools_view_Ou      (`bcftools view -Ou
//   vcfgz/read_genotypes      vs vcfgz/bcftools_view_Ou     FILE > /dev/null`;
//                                                           target <= 1.5 x)
//   pgen/read_genotypes       vs pgen/read_the_bed_of_it   (the .bed plink2
//                                                           --make-bed writes from
//                                                           the .pgen; target: not slower)
//   ped/read_genotypes        vs ped/classic_loadaffy_flat (the classic reader
//                             on the same PED; target: not slower)
//
//   bench_read_store [benchmark flags] DIR   DIR made by
//                                            bench/make_read_store_data.sh
//   bench_read_store --tiny [flags]          makes a 40 x 300 set itself (smoke run)
//
// With --threads=N (default 0) the VCF/BCF reader and bcftools both get N
// worker threads for BGZF decompression (`bcftools view --threads N`), so
// the pair is compared with equal threads either way.
//
// After the runs a summary gives the ratios of this run: wall time (the
// targets) and CPU time of the process and its children (user + system,
// every thread), which stays meaningful on a loaded machine where wall
// times are not.
//
// Files are read once before timing so that they sit in the page cache.
// Counters: MB_per_s (input file megabytes per second), packed_MB (the
// store's genotype block), ids_MB (its ID and marker strings, estimated),
// peak_rss_MB (the process's high-water mark so far: meaningful for the
// first benchmark of a run, so measure memory one benchmark per run, e.g.
// with --benchmark_filter=bed/read and /usr/bin/time -v).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_files.h"
#include "bench_tiny.h"
#include "genotype_input.h"
#include "tarnixSNP.h"

namespace {

std::string g_dir;
bool g_tiny = false;
int g_threads = 0;

// CPU seconds of this process (all threads) and of its waited-for children.
double cpu_seconds()
{
    struct rusage self, kids;
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &kids);
    auto sec = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return sec(self.ru_utime) + sec(self.ru_stime) + sec(kids.ru_utime) + sec(kids.ru_stime);
}

// Seconds per iteration of each benchmark, wall and CPU, for the summary.
struct Timing {
    double wall = 0, cpu = 0;
    int64_t n = 0, bytes = 0;
};
std::map<std::string, Timing> g_timings;

// Times one iteration's work (wall and CPU) into the benchmark's entry.
class Stopwatch {
  public:
    explicit Stopwatch(Timing &t) : t_(t), wall_(std::chrono::steady_clock::now()), cpu_(cpu_seconds()) {}
    ~Stopwatch()
    {
        t_.cpu += cpu_seconds() - cpu_;
        t_.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
        t_.n++;
    }

  private:
    Timing &t_;
    std::chrono::steady_clock::time_point wall_;
    double cpu_;
};

// Runs argv with stdout and stderr sent to /dev/null; returns the exit status.
int run_quiet(const std::vector<std::string> &argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        int nul = open("/dev/null", O_WRONLY);
        dup2(nul, 1);
        dup2(nul, 2);
        std::vector<char *> a;
        for (const auto &s : argv) a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
}

double ids_mb(const tarnix::GenotypeStore &s)
{
    double b = 0;
    for (const auto &i : s.individuals) b += sizeof(i) + i.fid.size() + i.iid.size();
    for (const auto &m : s.markers) b += sizeof(m) + m.chrom.size() + m.name.size() + m.allele1.size() + m.allele2.size();
    return b / 1e6;
}

void BM_read(benchmark::State &st, std::string key, tarnix::InputFormat format, std::string input, std::string file)
{
    const int64_t bytes = warm_page_cache(file);
    if (bytes < 0) {
        st.SkipWithError(("cannot read " + file).c_str());
        return;
    }
    Timing &timing = g_timings[key];
    timing.bytes = bytes;
    double packed = 0, ids = 0;
    for (auto _ : st) {
        tarnix::GenotypeStore s;
        tarnix::ReadReport report;
        tarnix::InputSpec spec{format, input};
        spec.threads = g_threads;
        tarnix::Status status;
        {
            Stopwatch w(timing);
            status = tarnix::read_genotypes(spec, &s, &report);
        }
        if (!status.ok()) {
            st.SkipWithError(status.message().c_str());
            return;
        }
        benchmark::DoNotOptimize(s.genotypes.bytes().data());
        st.PauseTiming();
        packed = static_cast<double>(s.genotypes.bytes().size()) / 1e6;
        ids = ids_mb(s);
        { tarnix::GenotypeStore gone = std::move(s); }  // freed outside the timing
        st.ResumeTiming();
    }
    st.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(st.iterations() * bytes) / 1e6, benchmark::Counter::kIsRate);
    st.counters["packed_MB"] = packed;
    st.counters["ids_MB"] = ids;
    st.counters["peak_rss_MB"] = peak_rss_mb();
}

// The floor for the .bed reader on this machine at this moment: read() of
// the whole file from the page cache into one reused buffer.
void BM_raw_read(benchmark::State &st, std::string key, std::string file)
{
    const int64_t bytes = warm_page_cache(file);
    std::vector<char> buf(static_cast<size_t>(bytes > 0 ? bytes : 1));
    Timing &timing = g_timings[key];
    timing.bytes = bytes;
    for (auto _ : st) {
        Stopwatch w(timing);
        int fd = open(file.c_str(), O_RDONLY);
        size_t done = 0;
        ssize_t n;
        while (done < buf.size() && (n = read(fd, buf.data() + done, buf.size() - done)) > 0) done += static_cast<size_t>(n);
        close(fd);
        benchmark::DoNotOptimize(buf.data());
    }
    st.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(st.iterations() * bytes) / 1e6, benchmark::Counter::kIsRate);
}

void BM_bcftools_view(benchmark::State &st, std::string key, std::string file)
{
    const int64_t bytes = warm_page_cache(file);
    Timing &timing = g_timings[key];
    timing.bytes = bytes;
    for (auto _ : st) {
        Stopwatch w(timing);
        if (run_quiet({"bcftools", "view", "-Ou", "--threads", std::to_string(g_threads), file}) != 0) {
            st.SkipWithError("bcftools view failed (is bcftools installed?)");
            return;
        }
    }
    st.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(st.iterations() * bytes) / 1e6, benchmark::Counter::kIsRate);
}


void BM_classic(benchmark::State &st, std::string key, std::string file, int64_t I, int64_t M)
{
    const int64_t bytes = warm_page_cache(file);
    std::vector<char *> ids(static_cast<size_t>(I));
    Timing &timing = g_timings[key];
    timing.bytes = bytes;
    for (auto _ : st) {
        int32_t flag = 0;
        genomat G;
        {
            Stopwatch w(timing);
            Quiet q;
            G = loadaffy_flat(file.c_str(), ids.data(), I, M, &flag);
        }
        if (G == nullptr) {
            st.SkipWithError("loadaffy_flat refused the file");
            return;
        }
        benchmark::DoNotOptimize(G[I - 1][M - 1]);
        st.PauseTiming();
        freeids(ids.data(), I);
        freeaffy_flat(G);
        st.ResumeTiming();
    }
    st.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(st.iterations() * bytes) / 1e6, benchmark::Counter::kIsRate);
}

// Lines of a text file (individuals of the .fam, markers of the .map).
int64_t count_lines(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "r");
    if (f == nullptr) return -1;
    int64_t n = 0;
    int c;
    while ((c = getc(f)) != EOF)
        if (c == '\n') n++;
    fclose(f);
    return n;
}

// The ratios the targets are stated in, from this run's timings.
void print_summary()
{
    auto per = [](const std::string &name, double Timing::*field) {
        auto it = g_timings.find(name);
        if (it == g_timings.end() || it->second.n == 0) return -1.0;
        return it->second.*field / static_cast<double>(it->second.n);
    };
    printf("\nSummary of this run (wall time; CPU time of the process and children in brackets):\n");
    const double bed = per("bed/read_genotypes", &Timing::wall), raw = per("bed/raw_read_of_the_file", &Timing::wall);
    if (bed > 0) {
        const double gb = static_cast<double>(g_timings["bed/read_genotypes"].bytes) / 1e9;
        printf("  .bed read:           %.2f GB/s of .bed (target >= 1)", gb / bed);
        if (raw > 0) printf("; read() of the file alone %.2f GB/s", gb / raw);
        printf("\n");
    }
    const struct {
        const char *label, *ours, *peer, *target;
    } pairs[] = {
        {"BCF vs bcftools view -Ou:   ", "bcf/read_genotypes", "bcf/bcftools_view_Ou", "target <= 1.5"},
        {"VCF.gz vs bcftools view -Ou:", "vcfgz/read_genotypes", "vcfgz/bcftools_view_Ou", "target <= 1.5"},
        {".pgen vs its plink2 .bed:   ", "pgen/read_genotypes", "pgen/read_the_bed_of_it", "target <= 1"},
        {"PED vs classic reader:      ", "ped/read_genotypes", "ped/classic_loadaffy_flat", "target <= 1"},
    };
    for (const auto &p : pairs) {
        const double a = per(p.ours, &Timing::wall), b = per(p.peer, &Timing::wall);
        if (a <= 0 || b <= 0) continue;
        printf("  %s %.2f x  [CPU %.2f x]  (%s; %.3f s vs %.3f s)\n", p.label, a / b, per(p.ours, &Timing::cpu) / per(p.peer, &Timing::cpu), p.target, a, b);
    }
    printf("  (VCF/BCF threads: %d worker threads for both sides)\n", g_threads);
}

}  // namespace

int main(int argc, char **argv)
{
    // The data directory is the one argument that is neither --tiny nor a
    // benchmark flag.
    std::vector<char *> rest;
    for (int a = 0; a < argc; a++) {
        if (a > 0 && argv[a][0] != '-') {
            g_dir = argv[a];
            continue;
        }
        rest.push_back(argv[a]);
    }
    for (char *a : rest)
        if (strcmp(a, "--tiny") == 0) g_tiny = true;
    // --threads N is ours; the rest goes to Google Benchmark.
    for (size_t a = 1; a < rest.size(); a++) {
        if (strncmp(rest[a], "--threads=", 10) == 0) {
            g_threads = atoi(rest[a] + 10);
            rest.erase(rest.begin() + static_cast<long>(a));
            break;
        }
    }
    std::string scratch;
    if (g_tiny) {
        char tmpl[] = "/tmp/tarnix-bench-read-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return 1;
        scratch = g_dir = tmpl;
        const int rc = run_quiet({"bash", std::string(TARNIX_SOURCE_DIR) + "/bench/make_read_store_data.sh", g_dir, "40", "300", TARNIX_SIM_BIN});
        if (rc != 0) {
            fprintf(stderr, "bench_read_store: bench/make_read_store_data.sh failed (status %d)\n", rc);
            return 1;
        }
    }
    if (g_dir.empty()) {
        fprintf(stderr, "usage: bench_read_store [benchmark flags] DIR   (DIR from bench/make_read_store_data.sh)\n"
                        "       bench_read_store --tiny [benchmark flags]\n");
        return 2;
    }
    const std::string p = g_dir + "/sim";
    const int64_t I = count_lines(p + ".fam"), M = count_lines(p + ".map");
    if (I < 1 || M < 1) {
        fprintf(stderr, "bench_read_store: %s.fam or %s.map missing or empty\n", p.c_str(), p.c_str());
        return 1;
    }
    using tarnix::InputFormat;
    // Each benchmark's name is also its key in the summary's timings.
    auto add = [](const char *name, auto fn, auto... args) {
        benchmark::RegisterBenchmark(name, fn, std::string(name), args...)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    add("bed/read_genotypes", BM_read, InputFormat::bed, p, p + ".bed");
    add("bed/raw_read_of_the_file", BM_raw_read, p + ".bed");
    add("bcf/read_genotypes", BM_read, InputFormat::vcf, p + ".bcf", p + ".bcf");
    add("bcf/bcftools_view_Ou", BM_bcftools_view, p + ".bcf");
    add("vcfgz/read_genotypes", BM_read, InputFormat::vcf, p + ".vcf.gz", p + ".vcf.gz");
    add("vcfgz/bcftools_view_Ou", BM_bcftools_view, p + ".vcf.gz");
    add("pgen/read_genotypes", BM_read, InputFormat::pgen, g_dir + "/simpg", g_dir + "/simpg.pgen");
    add("pgen/read_the_bed_of_it", BM_read, InputFormat::bed, g_dir + "/simpgb", g_dir + "/simpgb.bed");
    add("ped/read_genotypes", BM_read, InputFormat::ped, p, p + ".ped");
    add("ped/classic_loadaffy_flat", BM_classic, p + ".ped", I, M);

    int ret = 0;
    run_benchmarks(static_cast<int>(rest.size()), rest.data(), [] {});
    print_summary();
    if (!scratch.empty()) ret = run_quiet({"rm", "-rf", scratch});
    return ret;
}
