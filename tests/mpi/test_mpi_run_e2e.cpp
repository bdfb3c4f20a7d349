// tarnix under mpirun, end to end: with 1, 2 or 3 processes (and any thread
// count) the .Q and .P files are byte-identical to the plain run's and the
// log shows the same iterations; a process that cannot read its input, a job
// with more processes than markers and a non-.bed input end with a message
// saying which and why, and leave no output file (checkpoints, not available
// under mpirun, are refused the same way).
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
    std::vector<std::string> a = {"--oversubscribe", "--allow-run-as-root", "-np", std::to_string(np), TARNIX_BIN};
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
        {"K range", 2, nullptr, {"--bfile", "sim", "--K", "2-3"}, 2, {"under mpirun one fit is run at a time"}},
        {"checkpoints", 2, nullptr, {"--bfile", "sim", "--K", "2", "--checkpoint-every", "0"}, 2,
         {"--checkpoint-every and --resume are not available under mpirun"}},
        {"resume", 2, nullptr, {"--bfile", "sim", "--K", "2", "--resume", "sim.2.ckpt"}, 2,
         {"--checkpoint-every and --resume are not available under mpirun"}},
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

}  // namespace
