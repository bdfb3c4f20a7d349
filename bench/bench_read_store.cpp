// Load time and peak memory of the genotype store's readers, each against a
// baseline measured in the same run:
//   bed/read_genotypes        the .bed reader (target: >= 1 GB/s of .bed
//                             from the page cache) vs bed/raw_read_of_the_file
//                             (read() of the .bed alone: the floor)
//   bcf/read_genotypes        vs bcf/bcftools_view_Ou      (`bcftools view -Ou
//   vcfgz/read_genotypes      vs vcfgz/bcftools_view_Ou     FILE > /dev/null`;
//                                                           target <= 1.5 x)
//   ped/read_genotypes        vs ped/classic_loadaffy_flat (the classic reader
//                             on the same PED; target: not slower)
//
//   bench_read_store [benchmark flags] DIR   DIR made by
//                                            bench/make_read_store_data.sh
//   bench_read_store --tiny [flags]          makes a 40 x 300 set itself (smoke run)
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
#include <cstring>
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

void BM_read(benchmark::State &st, tarnix::InputFormat format, std::string input, std::string file)
{
    const int64_t bytes = warm_page_cache(file);
    if (bytes < 0) {
        st.SkipWithError(("cannot read " + file).c_str());
        return;
    }
    double packed = 0, ids = 0;
    for (auto _ : st) {
        tarnix::GenotypeStore s;
        tarnix::ReadReport report;
        tarnix::Status status = tarnix::read_genotypes({format, input}, &s, &report);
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
void BM_raw_read(benchmark::State &st, std::string file)
{
    const int64_t bytes = warm_page_cache(file);
    std::vector<char> buf(static_cast<size_t>(bytes > 0 ? bytes : 1));
    for (auto _ : st) {
        int fd = open(file.c_str(), O_RDONLY);
        size_t done = 0;
        ssize_t n;
        while (done < buf.size() && (n = read(fd, buf.data() + done, buf.size() - done)) > 0) done += static_cast<size_t>(n);
        close(fd);
        benchmark::DoNotOptimize(buf.data());
    }
    st.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(st.iterations() * bytes) / 1e6, benchmark::Counter::kIsRate);
}

void BM_bcftools_view(benchmark::State &st, std::string file)
{
    const int64_t bytes = warm_page_cache(file);
    for (auto _ : st) {
        if (run_quiet({"bcftools", "view", "-Ou", file}) != 0) {
            st.SkipWithError("bcftools view failed (is bcftools installed?)");
            return;
        }
    }
    st.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(st.iterations() * bytes) / 1e6, benchmark::Counter::kIsRate);
}

// The classic reader prints progress on stdout; it goes to /dev/null while timed.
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

void BM_classic(benchmark::State &st, std::string file, int64_t I, int64_t M)
{
    const int64_t bytes = warm_page_cache(file);
    std::vector<char *> ids(static_cast<size_t>(I));
    for (auto _ : st) {
        int32_t flag = 0;
        genomat G;
        {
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
    benchmark::RegisterBenchmark("bed/read_genotypes", BM_read, InputFormat::bed, p, p + ".bed")->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("bed/raw_read_of_the_file", BM_raw_read, p + ".bed")->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("bcf/read_genotypes", BM_read, InputFormat::vcf, p + ".bcf", p + ".bcf")->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("bcf/bcftools_view_Ou", BM_bcftools_view, p + ".bcf")->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("vcfgz/read_genotypes", BM_read, InputFormat::vcf, p + ".vcf.gz", p + ".vcf.gz")->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("vcfgz/bcftools_view_Ou", BM_bcftools_view, p + ".vcf.gz")->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ped/read_genotypes", BM_read, InputFormat::ped, p, p + ".ped")->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ped/classic_loadaffy_flat", BM_classic, p + ".ped", I, M)->Unit(benchmark::kMillisecond)->UseRealTime();

    int ret = 0;
    run_benchmarks(static_cast<int>(rest.size()), rest.data(), [] {});
    if (!scratch.empty()) ret = run_quiet({"rm", "-rf", scratch});
    return ret;
}
