// tarnix-mpi under mpirun, end to end: with 1, 2 or 3 processes (and any thread
// count) the .Q and .P files are byte-identical to the plain run's and the
// log shows the same iterations; an analysis across K with repeats and
// cross-validation writes the plain run's files, the same but for the
// times measured; a process that cannot read its input, a job
// with more processes than markers and a non-.bed input end with a message
// saying which and why, and leave no output file (checkpoints, not available
// under mpirun, are refused the same way).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "external_tools.h"
#include "harness.h"
#include "simulate.h"

namespace {

// PREFIX.bed/.bim/.fam of a simulated set, A2 = allele "2", a genotype
// missing when either copy is. Written directly: the store's encoding is
// the .bed's.
void write_bfile(const TempDir &dir, const std::string &prefix, int64_t I, int64_t M)
{
    SimSettings s;
    s.individuals = I;
    s.markers = M;
    s.populations = 3;
    s.unadmixed = 5;
    s.missing = 0.01;
    s.seed = 5;
    const SimData d = simulate(s);
    const size_t row = static_cast<size_t>((I + 3) / 4);
    std::string bed = "\x6c\x1b\x01", bim, fam, pop;
    for (int64_t m = 0; m < M; m++) {
        std::string bytes(row, '\0');
        for (int64_t i = 0; i < I; i++) {
            const char a = d.rows[i][2 * m], b = d.rows[i][2 * m + 1];
            const int twos = (a == '2') + (b == '2');
            const int code = a == '0' || b == '0' ? 1 : twos == 0 ? 0 : twos == 1 ? 2 : 3;
            bytes[i / 4] = static_cast<char>(bytes[i / 4] | (code << (2 * (i % 4))));
        }
        bed += bytes;
        bim += "1 snp" + std::to_string(m + 1) + " 0 " + std::to_string(1000 * (m + 1)) + " A G\n";
    }
    for (int64_t i = 0; i < I; i++) {
        fam += "F" + std::to_string(i) + " I" + std::to_string(i) + " 0 0 0 -9\n";
        const int p = d.truth.pop[i];
        pop += p < 0 ? "-\n" : "pop" + std::to_string(p) + "\n";
    }
    dir.write(prefix + ".bed", bed);
    dir.write(prefix + ".bim", bim);
    dir.write(prefix + ".fam", fam);
    dir.write(prefix + ".pop", pop);
}

RunResult mpirun(const TempDir &dir, int np, const std::vector<std::string> &args)
{
    std::vector<std::string> a = {"--oversubscribe", "--allow-run-as-root", "-np", std::to_string(np), TARNIX_MPI_BIN};
    a.insert(a.end(), args.begin(), args.end());
    return run_in(dir.path(), TARNIX_MPIRUN, a);
}

// The log's data, filter and iteration lines, without elapsed times.
std::string report_of(const std::string &log)
{
    std::istringstream in(log);
    std::string line, out;
    for (const char *start : {"data: ", "filter: ", "iter ", "final log-likelihood"})
        for (in.clear(), in.seekg(0); std::getline(in, line);)
            if (line.rfind(start, 0) == 0) out += line.substr(0, line.find("  elapsed")) + "\n";
    return out;
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &more)
{
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

TEST(MpiRun, FilesAreTheSingleProcessFilesForAnyProcessCount)
{
    TempDir dir;
    write_bfile(dir, "sim", 90, 2600);  // 6 blocks of 512 markers: 3 processes get 2 each
    const std::vector<std::string> base = {"--bfile", "sim", "--K", "3", "--seed", "3"};
    struct Case {
        const char *name;
        std::vector<std::string> flags;
    };
    const std::vector<Case> cases = {
        {"unsupervised", {}},
        {"supervised", {"--supervised", "sim.pop"}},
        {"projection", {"--project", "plain_unsupervised.3.P"}},
        {"scoring", {"--init-q", "plain_unsupervised.3.Q", "--init-p", "plain_unsupervised.3.P", "--max-iter", "0"}},
        // Each filter removes some: the kept markers move between processes.
        {"filtered", {"--mind", "0.01", "--geno", "0.02", "--maf", "0.05"}},
    };
    for (const Case &c : cases) {
        const std::string plain = std::string("plain_") + c.name;
        const RunResult p = run_tarnix(dir, with(with(base, c.flags), {"--threads", "1", "--out", plain}));
        ASSERT_EQ(p.status, 0) << c.name << ": " << p.err;
        for (int np : {1, 2, 3}) {
            const std::string out = std::string("mpi") + std::to_string(np) + "_" + c.name;
            const std::string threads = std::to_string(1 + np % 2);
            const RunResult r = mpirun(dir, np, with(with(base, c.flags), {"--threads", threads, "--out", out}));
            ASSERT_EQ(r.status, 0) << c.name << " on " << np << " processes: " << r.err;
            EXPECT_EQ(dir.read(out + ".3.Q"), dir.read(plain + ".3.Q")) << c.name << ", " << np << " processes";
            EXPECT_EQ(dir.read(out + ".3.P"), dir.read(plain + ".3.P")) << c.name << ", " << np << " processes";
            EXPECT_EQ(report_of(dir.read(out + ".3.log")), report_of(dir.read(plain + ".3.log")))
                << c.name << ", " << np << " processes";
            // Only rank 0 reports: one summary line, not one per process.
            size_t summaries = 0;
            for (size_t at = r.out.find("final log-likelihood"); at != std::string::npos;
                 at = r.out.find("final log-likelihood", at + 1))
                summaries++;
            EXPECT_EQ(summaries, 1u) << r.out;
        }
    }
}

// A PLINK 2 set, each process decoding its share of the .pgen (from the
// last record before it that is not LD-compressed), gives
// the files of one process reading the .bed the set was made from.
TEST(MpiRun, PfileSharesGiveTheSingleProcessBedFiles)
{
    TempDir dir;
    write_bfile(dir, "sim", 61, 2600);
    const RunResult made = run_tool(dir, "plink2", {"--bfile", "sim", "--make-pgen", "vzs", "--threads", "1", "--out", "pg"});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const std::vector<std::string> &flags :
         {std::vector<std::string>{}, std::vector<std::string>{"--mind", "0.01", "--geno", "0.02", "--maf", "0.05"}}) {
        const RunResult p = run_tarnix(dir, with(with({"--bfile", "sim", "--K", "2", "--max-iter", "8"}, flags), {"--out", "one"}));
        ASSERT_EQ(p.status, 0) << p.err;
        for (int np : {2, 3}) {
            const std::string out = "pg" + std::to_string(np);
            const RunResult r = mpirun(dir, np, with(with({"--pfile", "pg", "--K", "2", "--max-iter", "8"}, flags), {"--out", out}));
            ASSERT_EQ(r.status, 0) << np << " processes: " << r.err;
            EXPECT_EQ(dir.read(out + ".2.Q"), dir.read("one.2.Q")) << np << " processes";
            EXPECT_EQ(dir.read(out + ".2.P"), dir.read("one.2.P")) << np << " processes";
        }
    }
}

// A file of an analysis with what differs between two identical runs
// anyway blanked: wall times (and the ratios of them), and the log header's
// lines that say how the run was spread out and on how many CPUs.
std::string without_times(const std::string &name, const std::string &text)
{
    static const std::regex seconds("[0-9]+\\.[0-9]+s\\b"), ratio("[0-9.]+ x the best"),
        table_seconds("\\b[0-9]+\\.[0-9]{3}\\b");
    std::istringstream in(text);
    std::string t, line;
    while (std::getline(in, line))
        if (line.rfind("processes: ", 0) != 0 && line.rfind("threads: ", 0) != 0 && line.rfind("CPUs: ", 0) != 0)
            t += line + "\n";
    t = std::regex_replace(t, seconds, "Ts");
    t = std::regex_replace(t, ratio, "R x the best");
    // The summary table's seconds are its only numbers with three decimals.
    const auto ends = [&](const char *e) {
        const std::string x = e;
        return name.size() > x.size() && name.compare(name.size() - x.size(), x.size(), x) == 0;
    };
    if (ends(".tsv") || ends(".html")) t = std::regex_replace(t, table_seconds, "T");
    // The report records the summary's digest, of its seconds too.
    static const std::regex summary_digest("(summary\\.tsv sha256:)[0-9a-f]+");
    if (ends(".html")) t = std::regex_replace(t, summary_digest, "$1D");
    return t;
}

TEST(MpiRun, AnalysisAcrossKWritesTheSingleProcessFiles)
{
    namespace fs = std::filesystem;
    TempDir dir;
    write_bfile(dir, "sim", 60, 1600);  // 4 blocks of 512 markers: 3 processes get 2, 1 and 1
    const std::vector<std::string> args = {"--bfile", "../sim", "--K", "2-3", "--cv", "3", "--reps", "2",
                                           "--seed", "4", "--threads", "1", "--out", "a"};
    const auto files_of = [&](const std::string &sub) {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir.file(sub))) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    fs::create_directory(dir.file("plain"));
    const RunResult p = run_in(dir.file("plain"), TARNIX_BIN, args);
    ASSERT_EQ(p.status, 0) << p.err;
    // PREFIX.K.result, the record that a later analysis under the prefix
    // takes the K in by, is a single process's: a job's processes hold no
    // identity of the whole input.
    std::vector<std::string> plain_files;
    for (const std::string &f : files_of("plain"))
        if (f.size() < 7 || f.compare(f.size() - 7, 7, ".result") != 0) plain_files.push_back(f);
    // Q, P and log per K, per run and aligned; summary, plots and report.
    ASSERT_GE(plain_files.size(), 20u);
    for (int np : {1, 2, 3}) {
        const std::string sub = "mpi" + std::to_string(np);
        fs::create_directory(dir.file(sub));
        std::vector<std::string> a = {"--oversubscribe", "--allow-run-as-root", "-np", std::to_string(np), TARNIX_MPI_BIN};
        a.insert(a.end(), args.begin(), args.end());
        const RunResult r = run_in(dir.file(sub), TARNIX_MPIRUN, a);
        ASSERT_EQ(r.status, 0) << np << " processes: " << r.err;
        EXPECT_EQ(files_of(sub), plain_files) << np << " processes";
        for (const std::string &f : plain_files) {
            const std::string want = dir.read("plain/" + f), got = dir.read(sub + "/" + f);
            if (f.find(".log") == std::string::npos && f.find(".tsv") == std::string::npos &&
                f.find(".html") == std::string::npos)
                EXPECT_EQ(got, want) << f << ", " << np << " processes";  // no time in it: every byte
            else
                EXPECT_EQ(without_times(f, got), without_times(f, want)) << f << ", " << np << " processes";
        }
        // Only rank 0 speaks: the CV lines once, as in the plain run.
        const std::regex cv_line("CV error \\(K=[0-9]+\\): [0-9.]+\n");
        std::string cv_plain, cv_mpi;
        for (std::sregex_iterator it(p.out.begin(), p.out.end(), cv_line), end; it != end; ++it) cv_plain += it->str();
        for (std::sregex_iterator it(r.out.begin(), r.out.end(), cv_line), end; it != end; ++it) cv_mpi += it->str();
        EXPECT_EQ(cv_mpi, cv_plain) << np << " processes";
        EXPECT_NE(cv_plain.find("CV error (K=3)"), std::string::npos) << p.out;
    }
}

// tarnix links no MPI library: started as the processes of a job it says
// that tarnix-mpi is the MPI mode, before anything is read or written,
// instead of each process fitting everything into the same files. A
// launcher's one-process step (PMI_SIZE=1) runs as usual; tarnix-mpi
// outside mpirun answers --help and refuses a run.
TEST(MpiRun, TarnixUnderAnMpiLauncherPointsToTarnixMpi)
{
    TempDir dir;
    write_bfile(dir, "sim", 20, 600);
    const std::vector<std::string> before = dir.list();
    const std::vector<std::string> run = {"--bfile", "sim", "--K", "2", "--max-iter", "3", "--out", "o"};
    const std::string pointer = "the MPI mode is the program tarnix-mpi: mpirun -np N tarnix-mpi";
    std::vector<std::string> a = {"--oversubscribe", "--allow-run-as-root", "-np", "2", TARNIX_BIN};
    a.insert(a.end(), run.begin(), run.end());
    const RunResult r = run_in(dir.path(), TARNIX_MPIRUN, a);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("tarnix: started by an MPI launcher (OMPI_COMM_WORLD_SIZE=2); " + pointer), std::string::npos)
        << r.err;
    EXPECT_EQ(dir.list(), before) << "files written under mpirun";
    struct Case {
        const char *variable, *value;
        int status;
        const char *message;
    };
    for (const Case &c : {Case{"PMI_SIZE", "4", 2, "(PMI_SIZE=4); "}, Case{"PMIX_SIZE", "2", 2, "(PMIX_SIZE=2); "},
                          Case{"PMI_SIZE", "1", 0, nullptr}}) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        setenv(c.variable, c.value, 1);
        const RunResult e = run_in(dir.path(), TARNIX_BIN, run);
        unsetenv(c.variable);
        EXPECT_EQ(e.status, c.status) << e.err;
        if (c.message != nullptr) {
            EXPECT_NE(e.err.find(c.message + pointer), std::string::npos) << e.err;
        }
    }
    const RunResult alone = run_in(dir.path(), TARNIX_MPI_BIN, run);
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("tarnix-mpi: not started by mpirun"), std::string::npos) << alone.err;
    const RunResult help = run_in(dir.path(), TARNIX_MPI_BIN, {"--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("Usage: mpirun -np N tarnix-mpi [OPTIONS]"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--threads"), std::string::npos) << help.out;
}

TEST(MpiRun, FailuresNameTheRankAndLeaveNoOutput)
{
    TempDir dir;
    write_bfile(dir, "sim", 20, 1100);
    write_bfile(dir, "tiny", 20, 2);
    dir.write("x.vcf", "##fileformat=VCFv4.2\n");
    const std::vector<std::string> before = dir.list();
    struct Case {
        const char *name;
        int np;
        const char *hook_rank;  // TARNIX_TEST_MPI_UNREADABLE_RANK, or null
        std::vector<std::string> args;
        int status;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"unreadable input on rank 1", 2, "1", {"--bfile", "sim", "--K", "2"}, 1,
         {"rank 1: ", "sim.bed.unreadable-by-test-hook: cannot open"}},
        {"unreadable input on rank 2 of 3", 3, "2", {"--bfile", "sim", "--K", "2"}, 1, {"rank 2: ", "cannot open"}},
        {"more processes than markers", 3, nullptr, {"--bfile", "tiny", "--K", "2"}, 2,
         {"3 processes but the data only 2 markers"}},
        {"VCF input", 2, nullptr, {"--vcf", "x.vcf", "--K", "2"}, 2, {"must be a PLINK .bed (--bfile)", "--make-bed"}},
        {"missing .fam", 2, nullptr, {"--bfile", "absent", "--K", "2"}, 1, {"rank 0: ", "absent.fam"}},
        {"checkpoints", 2, nullptr, {"--bfile", "sim", "--K", "2", "--checkpoint-every", "0"}, 2,
         {"--checkpoint-every and --resume are not available under mpirun"}},
        {"resume", 2, nullptr, {"--bfile", "sim", "--K", "2", "--resume", "sim.2.ckpt"}, 2,
         {"--checkpoint-every and --resume are not available under mpirun"}},
        {"bootstrap", 2, nullptr, {"--bfile", "sim", "--K", "2-3", "-B", "3"}, 2,
         {"-B needs every marker in one process"}},
        // Failures every process learns of together: they end in order, with
        // rank 0's message, instead of hanging in the next fit's exchanges.
        {"absent labels file", 3, nullptr, {"--bfile", "sim", "--K", "2-3", "--labels", "absent.txt"}, 1,
         {"rank 0: ", "absent.txt"}},
        {"unwritable output", 3, nullptr, {"--bfile", "sim", "--K", "2-3", "--max-iter", "5", "--out", "absent/a"}, 1,
         {"rank 0: ", "absent/a.2.Q"}},
        {"a filter removing everyone", 3, nullptr, {"--bfile", "sim", "--K", "2", "--mind", "0"}, 1,
         {"--mind 0 removes all 20 individuals"}},
    };
    for (const Case &c : cases) {
        if (c.hook_rank != nullptr) setenv("TARNIX_TEST_MPI_UNREADABLE_RANK", c.hook_rank, 1);
        const RunResult r = mpirun(dir, c.np, c.args);
        unsetenv("TARNIX_TEST_MPI_UNREADABLE_RANK");
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        for (const std::string &m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(dir.list(), before) << c.name << ": files left behind";
    }
}

// --project with a .bim beside the P file: markers matched by name and
// alleles on the whole data before they are dealt out. Swapped alleles
// give the files one process writes; a reference one process refuses, the
// job refuses too; a marker the reference lacks is dropped as one process
// drops it, with the same files for any process count.
TEST(MpiRun, ProjectionMatchesMarkersAsOneProcessDoes)
{
    TempDir dir;
    const int M = 1100;
    write_bfile(dir, "sim", 20, M);
    std::string p, bim;
    for (int m = 1; m <= M; m++) {
        p += m % 7 == 0 ? "0.300000 0.800000\n" : "0.400000 0.600000\n";
        // Every seventh marker with the alleles the other way round.
        bim += "1 snp" + std::to_string(m) + " 0 " + std::to_string(1000 * m) + (m % 7 == 0 ? " G A\n" : " A G\n");
    }
    dir.write("ref.2.P", p);
    dir.write("ref.bim", bim);
    const std::vector<std::string> args = {"--bfile", "sim", "--K", "2", "--project", "ref.2.P"};
    auto out = [&](const std::string &o) {
        std::vector<std::string> a = args;
        a.insert(a.end(), {"--out", o});
        return a;
    };
    const RunResult one = run_in(dir.path(), TARNIX_BIN, out("one"));
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("1100 of 1100 markers matched by name and alleles (157 with A1/A2 swapped"),
              std::string::npos) << one.out;
    for (int np : {2, 3}) {
        const std::string o = "np" + std::to_string(np);
        const RunResult r = mpirun(dir, np, out(o));
        ASSERT_EQ(r.status, 0) << np << " processes\n" << r.err;
        EXPECT_EQ(dir.read(o + ".2.Q"), dir.read("one.2.Q")) << np << " processes";
        EXPECT_EQ(dir.read(o + ".2.P"), dir.read("one.2.P")) << np << " processes";
        EXPECT_NE(r.out.find("(157 with A1/A2 swapped"), std::string::npos) << r.out;
    }

    const std::string first = bim.substr(0, bim.find('\n') + 1);
    const std::string renamed = bim.substr(0, bim.find("1 snp900 ")) + "1 other900" + bim.substr(bim.find("1 snp900 ") + 8);
    dir.write("ref.bim", bim + first);
    const std::vector<std::string> before = dir.list();
    const RunResult twice = run_in(dir.path(), TARNIX_BIN, out("twice"));
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("ref.bim, line 1101: marker snp1 is listed twice"), std::string::npos) << twice.err;
    const RunResult twice_mpi = mpirun(dir, 2, out("twice"));
    EXPECT_EQ(twice_mpi.status, 1);
    EXPECT_NE(twice_mpi.err.find("ref.bim, line 1101: marker snp1 is listed twice"), std::string::npos)
        << twice_mpi.err;
    EXPECT_EQ(dir.list(), before) << "files left behind";

    // A marker the reference lacks is dropped before the markers are dealt
    // out: every process count writes the one process's files.
    dir.write("ref.bim", renamed);
    const RunResult dropped = run_in(dir.path(), TARNIX_BIN, out("dropped"));
    EXPECT_EQ(dropped.status, 0) << dropped.err;
    EXPECT_NE(dropped.out.find("1 not in the reference"), std::string::npos) << dropped.out;
    for (int np : {1, 2, 3}) {
        const std::string o = "dropped_np" + std::to_string(np);
        const RunResult r = mpirun(dir, np, out(o));
        ASSERT_EQ(r.status, 0) << np << " processes\n" << r.err;
        for (const char *ext : {".2.Q", ".2.P", ".exclude"})
            EXPECT_EQ(dir.read(o + ext), dir.read(std::string("dropped") + ext)) << ext << ", " << np << " processes";
        EXPECT_EQ(report_of(dir.read(o + ".2.log")), report_of(dir.read("dropped.2.log"))) << np << " processes";
        EXPECT_NE(r.out.find("1099 of 1100 markers matched by name and alleles (157 with A1/A2 swapped"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("(listed in " + o + ".exclude)"), std::string::npos) << r.out;
    }
}

// Processes of one job started on other options or other inputs (the
// `mpirun A : B` form, node-local copies out of step): before, another
// --max-iter hung, a shorter .bim corrupted the heap, another seed or .bed
// content gave status 0 and another Q. Every process now compares its run
// with rank 0's before reading the genotypes, and the job stops naming the
// rank and what differs.
TEST(MpiRun, AProcessOnOtherOptionsOrInputsStopsTheJobNamingIt)
{
    namespace fs = std::filesystem;
    TempDir dir;
    for (const char *copy : {"a", "b"}) {
        fs::create_directory(dir.file(copy));
        write_bfile(dir, std::string(copy) + "/sim", 40, 1100);
    }
    const std::vector<std::string> base = {"--bfile", "sim", "--K", "2", "--max-iter", "4", "--out", "o"};
    // The copy in b/ with one change.
    auto alter = [&](const std::string &ext, const std::function<std::string(std::string)> &change) {
        const std::string name = "b/sim" + ext;
        dir.write(name, change(dir.read(name)));
    };
    auto restore = [&] {
        for (const char *ext : {".bed", ".bim", ".fam"}) dir.write(std::string("b/sim") + ext, dir.read(std::string("a/sim") + ext));
    };
    struct Case {
        const char *name;
        int first_ranks;                  // processes on a/ with `base`; one more on b/ with `other`
        std::vector<std::string> other;   // that process's arguments
        std::function<void()> prepare;    // changes b/'s copy
        std::string message;
    };
    const std::vector<Case> cases = {
        {"another --max-iter", 1, with({"--bfile", "sim", "--K", "2", "--max-iter", "7", "--out", "o"}, {}), nullptr,
         "rank 1: not the run of rank 0 (--max-iter: 4 on rank 0, 7 here)"},
        {"another seed, third of three", 2, with(base, {"--seed", "9"}), nullptr,
         "rank 2: not the run of rank 0 (--seed: 1 on rank 0, 9 here)"},
        {"another --maf", 1, with(base, {"--maf", "0.05"}), nullptr, "rank 1: not the run of rank 0 (--maf: 0 on rank 0, 0.05 here)"},
        {"another K", 1, {"--bfile", "sim", "--K", "3", "--max-iter", "4", "--out", "o"}, nullptr,
         "rank 1: not the run of rank 0 (--K: 2 on rank 0, 3 here)"},
        {"a .bim one marker short", 1, base,
         [&] {
             alter(".bim", [](std::string t) { return t.substr(0, t.rfind('\n', t.size() - 2) + 1); });
             alter(".bed", [](std::string t) { return t.substr(0, t.size() - 10); });
         },
         "rank 1: not the run of rank 0 (sim.bim markers: 1100 on rank 0, 1099 here)"},
        {"another .fam", 1, base, [&] { alter(".fam", [](std::string t) { return "X" + t; }); },
         "rank 1: not the run of rank 0 (sim.fam: different content)"},
        {".bed content of the same shape", 1, base,
         [&] { alter(".bed", [](std::string t) { t[t.size() - 3] = static_cast<char>(t[t.size() - 3] ^ 0x0f); return t; }); },
         "rank 1: not the run of rank 0 (sim.bed: its markers 513 to 1100 differ from rank 0's copy of the file)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restore();
        if (c.prepare) c.prepare();
        std::vector<std::string> a = {"--oversubscribe", "--allow-run-as-root", "-np", std::to_string(c.first_ranks),
                                      "-wdir", dir.file("a"), TARNIX_MPI_BIN};
        a = with(a, base);
        a = with(a, {":", "-np", "1", "-wdir", dir.file("b"), TARNIX_MPI_BIN});
        a = with(a, c.other);
        const RunResult r = run_in(dir.path(), TARNIX_MPIRUN, a);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("tarnix: " + c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.file("a/o.2.Q")) || fs::exists(dir.file("a/o.3.Q"))) << "a result was written";
    }
    // The same job on equal copies runs.
    restore();
    std::vector<std::string> a = {"--oversubscribe", "--allow-run-as-root", "-np", "1", "-wdir", dir.file("a"), TARNIX_MPI_BIN};
    a = with(with(with(a, base), {":", "-np", "1", "-wdir", dir.file("b"), TARNIX_MPI_BIN}), base);
    const RunResult ok = run_in(dir.path(), TARNIX_MPIRUN, a);
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_TRUE(fs::exists(dir.file("a/o.2.Q")));
}

}  // namespace
