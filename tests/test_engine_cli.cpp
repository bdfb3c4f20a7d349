// The fast engine end to end through its command line: outputs independent
// of the thread count, monotone likelihood, planted truth recovered
// (unsupervised, supervised, projected), held markers and individuals
// without calls, every usage error, ADMIXTURE's allele convention on
// HapMap 3, and the portable path against the vector one.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine_data.h"
#include "external_tools.h"
#include "harness.h"
#include "matrix_files.h"

using namespace tarnix;

namespace {

// 240 individuals (20 unadmixed per population) x 1500 markers, K = 3:
// three reduction blocks of 512 markers, so threads share the work.
class EngineCli : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir();
        SimSettings s;
        s.individuals = 240;
        s.markers = 1500;
        s.populations = 3;
        s.unadmixed = 20;
        s.missing = 0.01;
        s.seed = 3;
        truth_ = new SimTruth();
        store_ = new GenotypeStore(sim_store(s, truth_));
        write_bed(*store_, dir_->file("sim"));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        delete truth_;
        delete store_;
    }
    static TempDir *dir_;
    static SimTruth *truth_;
    static GenotypeStore *store_;
};
TempDir *EngineCli::dir_ = nullptr;
SimTruth *EngineCli::truth_ = nullptr;
GenotypeStore *EngineCli::store_ = nullptr;

double final_loglik(const std::string &log)
{
    const std::string key = "final log-likelihood: ";
    const size_t at = log.find(key);
    EXPECT_NE(at, std::string::npos) << log;
    return at == std::string::npos ? NAN : std::strtod(log.c_str() + at + key.size(), nullptr);
}

std::vector<double> logged_logliks(const std::string &log)
{
    std::vector<double> v;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("iter ", 0) == 0) {
            std::istringstream f(line);
            std::string w, ll;
            int it;
            f >> w >> it >> w >> ll;
            v.push_back(std::strtod(ll.c_str(), nullptr));
        }
    return v;
}

std::vector<double> read_q(const TempDir &d, const std::string &name, size_t I, size_t K)
{
    std::vector<double> q;
    Status st = read_matrix(d.file(name), I, K, &q);
    EXPECT_TRUE(st.ok()) << st.message();
    return q;
}

TEST_F(EngineCli, OutputsAreIdenticalForEveryThreadCount)
{
    std::string q1, p1, ll1;
    for (int t : {1, 2, 3}) {
        const std::string out = "t" + std::to_string(t);
        RunResult r = run_tarnix(*dir_, {"--bfile", "sim", "--K", "3", "--threads", std::to_string(t), "--out", out});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string q = dir_->read(out + ".3.Q"), p = dir_->read(out + ".3.P");
        const double ll = final_loglik(dir_->read(out + ".3.log"));
        if (t == 1) {
            q1 = q, p1 = p, ll1 = std::to_string(ll);
            EXPECT_EQ(std::count(q.begin(), q.end(), '\n'), 240);
            EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), 1500);
        } else {
            EXPECT_EQ(q, q1) << t << " threads";
            EXPECT_EQ(p, p1) << t << " threads";
            EXPECT_EQ(std::to_string(ll), ll1);
        }
    }
    // Only the finished files are left, no temporary ones.
    for (const std::string &f : dir_->list()) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
}

// `tarnix FILE.bed K [flags]`, as ADMIXTURE is called, is the flag form's
// run: same files, named FILE.K.* in the working directory; a .bed given
// alone stays the classic mode's parameter file.
TEST_F(EngineCli, AdmixtureOrderIsTheFlagForm)
{
    const RunResult flags = run_tarnix(*dir_, {"--bfile", "sim", "--K", "2", "--max-iter", "5", "--out", "flagform"});
    ASSERT_EQ(flags.status, 0) << flags.err;
    const RunResult order = run_tarnix(*dir_, {"sim.bed", "2", "--max-iter", "5"});
    ASSERT_EQ(order.status, 0) << order.err;
    EXPECT_EQ(dir_->read("sim.2.Q"), dir_->read("flagform.2.Q"));
    EXPECT_EQ(dir_->read("sim.2.P"), dir_->read("flagform.2.P"));
    // ADMIXTURE's options before or after the input: the same run.
    const RunResult options = run_tarnix(*dir_, {"-j2", "-s", "1", "-C", "0.0001", "sim.bed", "2", "--max-iter", "5",
                                                 "--out", "admixopts"});
    ASSERT_EQ(options.status, 0) << options.err;
    EXPECT_EQ(dir_->read("admixopts.2.Q"), dir_->read("flagform.2.Q"));
    EXPECT_NE(dir_->read("admixopts.2.log").find("threads: 2"), std::string::npos);
    const struct {
        std::vector<std::string> args;
        const char *message;
    } refused[] = {
        {{"-l10", "sim.bed", "2"}, "-l10: penalised estimation"},
        {{"sim.bed", "2", "--haploid=female:23"}, "--haploid \"female:23\": expected male:"},
        {{"sim.bed", "2", "-s"}, "-s needs a value"},
    };
    for (const auto &c : refused) {
        const RunResult r = run_tarnix(*dir_, c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    const RunResult alone = run_tarnix(*dir_, {"sim.bed"});
    EXPECT_NE(alone.status, 0);
    EXPECT_NE(alone.out.find("Input parameter files questionable"), std::string::npos) << alone.out << alone.err;
}

// ADMIXTURE's -C ends the point estimate and its -c the CV and bootstrap
// re-fits: -c moves the CV error, never the point estimate. Its short
// options also read in the flag form.
TEST_F(EngineCli, AdmixtureMinorToleranceIsTheRefits)
{
    const RunResult plain = run_tarnix(*dir_, {"sim.bed", "2", "--cv", "2", "--out", "tol_plain"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const RunResult minor = run_tarnix(*dir_, {"sim.bed", "2", "--cv", "2", "-c", "100", "--out", "tol_minor"});
    ASSERT_EQ(minor.status, 0) << minor.err;
    EXPECT_EQ(dir_->read("tol_minor.2.Q"), dir_->read("tol_plain.2.Q"));
    EXPECT_EQ(dir_->read("tol_minor.2.P"), dir_->read("tol_plain.2.P"));
    auto cv_line = [](const std::string &out) {
        const size_t at = out.find("CV error (K=2)");
        return at == std::string::npos ? std::string("none") : out.substr(at, out.find('\n', at) - at);
    };
    EXPECT_NE(cv_line(minor.out), cv_line(plain.out)) << "the re-fits ignored -c 100";
    const RunResult major = run_tarnix(*dir_, {"sim.bed", "2", "-C100", "--out", "tol_major"});
    ASSERT_EQ(major.status, 0) << major.err;
    EXPECT_NE(dir_->read("tol_major.2.Q"), dir_->read("tol_plain.2.Q")) << "-C no longer ends the point estimate";

    const RunResult flags =
        run_tarnix(*dir_, {"--bfile", "sim", "--K", "2", "--threads", "2", "--seed", "5", "--max-iter", "4",
                           "--out", "short_long"});
    ASSERT_EQ(flags.status, 0) << flags.err;
    const RunResult shorts =
        run_tarnix(*dir_, {"--bfile", "sim", "--K", "2", "-j2", "-s", "5", "--max-iter", "4", "--out", "short_opts"});
    ASSERT_EQ(shorts.status, 0) << shorts.err;
    EXPECT_EQ(dir_->read("short_opts.2.Q"), dir_->read("short_long.2.Q"));
    EXPECT_NE(dir_->read("short_opts.2.log").find("threads: 2"), std::string::npos);
    const RunResult p = run_tarnix(*dir_, {"--bfile", "sim", "--K", "2", "-P"});
    EXPECT_EQ(p.status, 2);
    EXPECT_NE(p.err.find("in the flag form give --project"), std::string::npos) << p.err;
}

// Two arguments, a genotype input and a whole number, are ADMIXTURE's call
// whatever the input's kind: a PLINK prefix whose .bed exists, a VCF, a
// PLINK 2 fileset (not the classic mode's complaint about a parameter file).
TEST_F(EngineCli, TwoArgumentsNamingAnInputAreTheFastMode)
{
    const RunResult flags = run_tarnix(*dir_, {"--bfile", "sim", "--K", "2", "--max-iter", "3", "--out", "two_flags"});
    ASSERT_EQ(flags.status, 0) << flags.err;
    const RunResult prefix = run_tarnix(*dir_, {"sim", "2", "--max-iter", "3", "--out", "two_prefix"});
    ASSERT_EQ(prefix.status, 0) << prefix.out << prefix.err;
    EXPECT_EQ(dir_->read("two_prefix.2.Q"), dir_->read("two_flags.2.Q"));

    const RunResult exported = run_tool(*dir_, "plink2", {"--bfile", "sim", "--export", "vcf", "bgz", "--out", "simvcf"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const RunResult vcf_flags = run_tarnix(*dir_, {"--vcf", "simvcf.vcf.gz", "--K", "2", "--max-iter", "3", "--out", "v_flags"});
    ASSERT_EQ(vcf_flags.status, 0) << vcf_flags.err;
    const RunResult vcf = run_tarnix(*dir_, {"simvcf.vcf.gz", "2", "--max-iter", "3"});
    ASSERT_EQ(vcf.status, 0) << vcf.out << vcf.err;
    // Named as ADMIXTURE names its files, without the extension.
    EXPECT_EQ(dir_->read("simvcf.2.Q"), dir_->read("v_flags.2.Q"));

    // A PLINK 2 set, by its .pgen or its prefix (no .bed beside it), is
    // read as it is; plink2 keeps A2 as REF, so the .P equals the .bed's.
    const RunResult made = run_tool(*dir_, "plink2", {"--bfile", "sim", "--make-pgen", "--out", "simpg"});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const std::string &arg : {std::string("simpg.pgen"), std::string("simpg")}) {
        const RunResult r = run_tarnix(*dir_, {arg, "2", "--max-iter", "3"});
        ASSERT_EQ(r.status, 0) << arg << ": " << r.out << r.err;
        EXPECT_EQ(dir_->read("simpg.2.Q"), dir_->read("two_flags.2.Q")) << arg;
        EXPECT_EQ(dir_->read("simpg.2.P"), dir_->read("two_flags.2.P")) << arg;
    }
    // A name with no genotype file behind it stays a parameter file.
    const RunResult classic = run_tarnix(*dir_, {"no_such_prefix", "2"});
    EXPECT_NE((classic.out + classic.err).find("Can't open no_such_prefix"), std::string::npos) << classic.out << classic.err;
}

// Inputs in which every genotype is missing: a VCF whose records carry no
// GT (only dosages), a .bed of missing calls. A fit would keep its random
// start and write it as the result; the run must refuse them instead.
TEST(EngineInput, DataWithoutAnyCallAreRefused)
{
    TempDir dir;
    dir.write("ds.vcf",
              "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
              "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
              "##FORMAT=<ID=DS,Number=1,Type=Float,Description=\"Dosage\">\n"
              "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\tb\tc\n"
              "1\t100\trs1\tA\tG\t.\t.\t.\tDS\t0.1\t1.2\t2\n"
              "1\t200\trs2\tC\tT\t.\t.\t.\tDS\t0\t1\t1.9\n");
    // Five individuals, two markers, every 2-bit code 01 (missing).
    dir.write("miss.bed", std::string("\x6c\x1b\x01", 3) + std::string(4, '\x55'));
    dir.write("miss.bim", "1 rs1 0 100 A G\n1 rs2 0 200 C T\n");
    dir.write("miss.fam", "f1 a 0 0 0 -9\nf2 b 0 0 0 -9\nf3 c 0 0 0 -9\nf4 d 0 0 0 -9\nf5 e 0 0 0 -9\n");
    const std::vector<std::string> before = dir.list();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--vcf", "ds.vcf", "--K", "2"}, "ds.vcf: no genotype is observed"},
        {{"--bfile", "miss", "--K", "2"}, "miss.bed: no genotype is observed"},
        {{"--bfile", "miss", "--K", "2-3", "--cv"}, "miss.bed: no genotype is observed"},
    };
    for (const auto &[args, message] : cases) {
        const RunResult r = run_tarnix(dir, args);
        EXPECT_EQ(r.status, 1) << args[1] << "\n" << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_EQ(dir.list(), before) << args[1] << ": files written";
    }
}

// --out ending in '/' is a folder: the files keep the input's name in it.
TEST_F(EngineCli, OutFolderKeepsTheInputsName)
{
    ASSERT_EQ(::mkdir(dir_->file("outfolder").c_str(), 0755), 0);
    const RunResult r = run_tarnix(*dir_, {"--bfile", "sim", "--K", "2", "--max-iter", "2", "--out", "outfolder/"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *f : {"outfolder/sim.2.Q", "outfolder/sim.2.P", "outfolder/sim.2.log"})
        EXPECT_FALSE(dir_->read(f).empty()) << f;
}

TEST_F(EngineCli, LogLikelihoodNeverDecreasesAndConverges)
{
    RunResult r = run_tarnix(*dir_, {"--bfile", "sim", "--K", "3", "--seed", "4", "--out", "mono"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = dir_->read("mono.3.log");
    const std::vector<double> ll = logged_logliks(log);
    ASSERT_GT(ll.size(), 3u);
    for (size_t t = 1; t < ll.size(); t++) EXPECT_GE(ll[t], ll[t - 1]) << "iteration " << t;
    EXPECT_NE(log.find("converged"), std::string::npos);
    EXPECT_NEAR(final_loglik(log), ll.back(), 1e-6);
    // Standard output has one progress line per iteration and a summary.
    EXPECT_EQ(logged_logliks(r.out).size(), ll.size());
    EXPECT_NE(r.out.find("final log-likelihood"), std::string::npos);
}

TEST_F(EngineCli, RecoversThePlantedTruth)
{
    const size_t I = 240, K = 3;
    // Truth P written as a previous run's .P, for the projection.
    ASSERT_TRUE(write_matrix(dir_->file("truth.3.P"), truth_p(*truth_), 1500, K).ok());
    std::string pop;
    for (size_t i = 0; i < I; i++) pop += truth_->pop[i] >= 0 ? "pop" + std::to_string(truth_->pop[i]) + "\n" : "-\n";
    dir_->write("sim.pop", pop);
    struct Case {
        const char *name;
        std::vector<std::string> extra;
        bool components_known;  // supervised and projected runs fix the order
        double bound;
    } cases[] = {
        {"unsupervised", {}, false, 0.05},
        {"supervised", {"--supervised", "sim.pop"}, true, 0.05},
        {"projected", {"--project", "truth.3.P"}, true, 0.05},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--bfile", "sim", "--K", "3", "--out", c.name};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = run_tarnix(*dir_, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<double> q = read_q(*dir_, std::string(c.name) + ".3.Q", I, K);
        double rmse = matched_q_rmse(q, *truth_);
        if (c.components_known) {
            double s = 0.0;
            for (size_t i = 0; i < I; i++)
                for (size_t k = 0; k < K; k++) s += std::pow(q[i * K + k] - truth_->q((int)k, (int64_t)i), 2);
            EXPECT_NEAR(std::sqrt(s / (I * K)), rmse, 1e-12) << "components out of order";
        }
        EXPECT_LT(rmse, c.bound);
        if (std::string(c.name) == "projected") {
            // P stays as given (within the bounds); held markers sit at a bound.
            std::vector<double> out, given;
            ASSERT_TRUE(read_matrix(dir_->file("projected.3.P"), 1500, K, &out).ok());
            ASSERT_TRUE(read_matrix(dir_->file("truth.3.P"), 1500, K, &given).ok());
            int moved = 0;
            for (size_t x = 0; x < out.size(); x++) {
                const double b = std::min(std::max(given[x], 1e-5), 1 - 1e-5);
                moved += std::fabs(out[x] - b) > 1e-6 && out[x] != 0.00001 && out[x] != 0.99999;
            }
            EXPECT_EQ(moved, 0);
        }
        if (std::string(c.name) == "supervised") {
            for (size_t i = 0; i < I; i++)
                if (truth_->pop[i] >= 0) {
                    EXPECT_EQ(q[i * K + truth_->pop[i]], 0.99998) << i;
                }
        }
    }
}

TEST_F(EngineCli, HeldMarkersAndIndividualsWithoutCalls)
{
    // Markers 0 and 1 show one allele each, marker 2 no call at all,
    // individual 5 has no call anywhere.
    GenotypeStore st = *store_;
    for (size_t i = 0; i < 240; i++) {
        st.genotypes.set(0, i, kHomSecond);
        st.genotypes.set(1, i, i % 7 == 0 ? kMissing : kHomFirst);
        st.genotypes.set(2, i, kMissing);
    }
    for (size_t m = 0; m < 1500; m++) st.genotypes.set(m, 5, kMissing);
    TempDir d;
    write_bed(st, d.file("edge"));
    // The simulated markers may hold a few with one allele of their own.
    int held = 0;
    for (size_t m = 0; m < 1500; m++) {
        bool a1 = false, a2 = false;
        for (size_t i = 0; i < 240; i++) {
            const uint8_t c = st.genotypes.get(m, i);
            a1 = a1 || c == kHomFirst || c == kHet;
            a2 = a2 || c == kHomSecond || c == kHet;
        }
        held += !(a1 && a2);
    }
    ASSERT_GE(held, 3);
    RunResult r = run_tarnix(d, {"--bfile", "edge", "--K", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = d.read("edge.3.log");
    EXPECT_NE(log.find("not estimated: " + std::to_string(held) + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("individuals without calls (Q kept at its start): 1"), std::string::npos) << log;
    std::vector<double> P;
    ASSERT_TRUE(read_matrix(d.file("edge.3.P"), 1500, 3, &P).ok());
    for (size_t k = 0; k < 3; k++) {
        EXPECT_EQ(P[0 * 3 + k], 0.99999);
        EXPECT_EQ(P[1 * 3 + k], 0.00001);
        EXPECT_EQ(P[2 * 3 + k], 0.00001);
    }
    const std::vector<double> q = read_q(d, "edge.3.Q", 240, 3);
    EXPECT_NEAR(q[5 * 3] + q[5 * 3 + 1] + q[5 * 3 + 2], 1.0, 2e-6);
    EXPECT_TRUE(std::isfinite(final_loglik(log)));

    // The held markers add exactly their constant: score one Q and P on the
    // data with and without them; the difference is 2 ln(1 - eps) per call
    // (240 + 240 - 35 calls, individual 5 excluded: 239 + 205).
    GenotypeStore cut = st;
    cut.markers.erase(cut.markers.begin(), cut.markers.begin() + 3);
    cut.genotypes = PackedGenotypes(240, 1497);
    for (size_t m = 0; m < 1497; m++)
        for (size_t i = 0; i < 240; i++) cut.genotypes.set(m, i, st.genotypes.get(m + 3, i));
    write_bed(cut, d.file("cut"));
    std::vector<double> Pcut(P.begin() + 9, P.end());
    ASSERT_TRUE(write_matrix(d.file("cut.P"), Pcut, 1497, 3).ok());
    RunResult a = run_tarnix(d, {"--bfile", "edge", "--K", "3", "--init-q", "edge.3.Q", "--init-p", "edge.3.P",
                                 "--max-iter", "0", "--out", "score_all"});
    RunResult b = run_tarnix(d, {"--bfile", "cut", "--K", "3", "--init-q", "edge.3.Q", "--init-p", "cut.P",
                                 "--max-iter", "0", "--out", "score_cut"});
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const int calls = 239 + (240 - 35 - (5 % 7 == 0 ? 0 : 1));
    EXPECT_NEAR(final_loglik(d.read("score_all.3.log")) - final_loglik(d.read("score_cut.3.log")),
                calls * 2.0 * std::log1p(-1e-5), 1e-6);
}

TEST_F(EngineCli, UsageErrorsNameTheFlag)
{
    dir_->write("bad.Q", "0.5 0.5 x\n");
    std::string pops;
    for (int i = 0; i < 240; i++) pops += "p" + std::to_string(i % 4) + "\n";
    dir_->write("toomany.pop", pops);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *needle;  // in standard error
    } cases[] = {
        {{"--bfile", "sim", "--K", "3", "--bogus"}, 2, "--bogus"},
        {{"--bfile", "sim", "--K"}, 2, "--K"},
        {{"--bfile", "sim", "--K", "0"}, 2, "--K"},
        {{"--bfile", "sim", "--K", "65"}, 2, "--K"},
        {{"--bfile", "sim", "--K", "two"}, 2, "--K"},
        {{"--bfile", "sim", "--K", "3", "--threads", "0"}, 2, "--threads"},
        {{"--bfile", "sim", "--K", "3", "--tol", "-1"}, 2, "--tol"},
        {{"--bfile", "sim", "--K", "3", "--max-iter", "-2"}, 2, "--max-iter"},
        {{"--bfile", "sim", "--K", "3", "--seed", "x"}, 2, "--seed"},
        {{"--bfile", "sim", "--K", "3", "--seed", "-1"}, 2, "--seed"},
        // The folder is checked before the data are read, not after the fit.
        {{"--bfile", "sim", "--K", "3", "--out", "nofolder/x"}, 1, "nofolder/x.3.Q: cannot write: No such file or directory"},
        {{"--bfile", "sim", "--K", "3", "--maf", "0.7"}, 2, "--maf"},
        {{"--K", "3"}, 2, "--bfile"},
        {{"--bfile", "sim"}, 2, "--K"},
        {{"--bfile", "sim", "--vcf", "x.vcf", "--K", "3"}, 2, "--vcf"},
        {{"--bfile", "sim", "--K", "3", "--project", "a.P", "--supervised", "b.pop"}, 2, "--supervised"},
        {{"--bfile", "sim", "--K", "3", "--supervised", "toomany.pop"}, 2, "--K"},
        {{"--bfile", "nosuch", "--K", "3"}, 1, "nosuch"},
        {{"--bfile", "sim", "--K", "3", "--init-q", "bad.Q"}, 1, "bad.Q, line 1"},
        {{"--bfile", "sim", "--K", "3", "--project", "nosuch.P"}, 1, "nosuch.P"},
    };
    for (const Case &c : cases) {
        std::string cmd;
        for (const auto &a : c.args) cmd += a + " ";
        SCOPED_TRACE(cmd);
        RunResult r = run_tarnix(*dir_, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // The first line says what is wrong; a usage error adds a pointer to --help.
        EXPECT_EQ(r.err.rfind("tarnix: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.substr(0, r.err.find('\n')).find(c.needle), std::string::npos) << r.err;
    }
    RunResult h = run_tarnix(*dir_, {"--help"});
    EXPECT_EQ(h.status, 0);
    for (const char *flag : {"--bfile", "--vcf", "--ped", "--K", "--threads", "--seed", "--out", "--tol", "--max-iter",
                             "--init-q", "--init-p", "--supervised", "--project", "Example"})
        EXPECT_NE(h.out.find(flag), std::string::npos) << flag;
    RunResult v = run_tarnix(*dir_, {"--version"});
    EXPECT_EQ(v.status, 0);
    // The first line is the one scripts read; the rest is what a bug
    // report needs: the commit, the compiler, the vector code, the parts.
    EXPECT_EQ(v.out.rfind("tarnix ", 0), 0u) << v.out;
    EXPECT_NE(v.out.substr(0, v.out.find('\n')).find("(SIMD: "), std::string::npos) << v.out;
    for (const char *line : {"\ncommit: ", "\ncompiler: ", "\nSIMD: ", "\noptional parts: MPI "})
        EXPECT_NE(v.out.find(line), std::string::npos) << line << " in " << v.out;
    setenv("TARNIX_SIMD", "portable", 1);
    RunResult capped = run_tarnix(*dir_, {"--version"});
    unsetenv("TARNIX_SIMD");
    EXPECT_NE(capped.out.find("SIMD: portable in use"), std::string::npos) << capped.out;
}

TEST_F(EngineCli, PortablePathAgreesWithVectorPath)
{
    // Five iterations from one start on each path: the same steps up to rounding.
    RunResult start = run_tarnix(*dir_, {"--bfile", "sim", "--K", "3", "--max-iter", "3", "--out", "start"});
    ASSERT_EQ(start.status, 0) << start.err;
    const std::vector<std::string> args = {"--bfile", "sim", "--K", "3", "--init-q", "start.3.Q", "--init-p",
                                           "start.3.P", "--max-iter", "5", "--tol", "0"};
    auto with_out = [&](const char *out) {
        std::vector<std::string> a = args;
        a.insert(a.end(), {"--out", out});
        return a;
    };
    RunResult vec = run_tarnix(*dir_, with_out("vec"));
    setenv("TARNIX_SIMD", "portable", 1);
    RunResult port = run_tarnix(*dir_, with_out("port"));
    unsetenv("TARNIX_SIMD");
    ASSERT_EQ(vec.status, 0) << vec.err;
    ASSERT_EQ(port.status, 0) << port.err;
    EXPECT_NE(dir_->read("port.3.log").find("SIMD: portable"), std::string::npos);
    const std::vector<double> lv = logged_logliks(dir_->read("vec.3.log")), lp = logged_logliks(dir_->read("port.3.log"));
    ASSERT_EQ(lv.size(), 6u);
    ASSERT_EQ(lp.size(), lv.size());
    for (size_t t = 0; t < lv.size(); t++) EXPECT_NEAR(lp[t], lv[t], 1e-9 * std::fabs(lv[t])) << t;
    const std::vector<double> a = read_q(*dir_, "vec.3.Q", 240, 3), b = read_q(*dir_, "port.3.Q", 240, 3);
    for (size_t x = 0; x < a.size(); x++) EXPECT_NEAR(a[x], b[x], 2e-6) << x;

    // A binary runs on any x86-64 CPU: on the bundled example a whole run
    // capped to the portable code writes the very bytes the widest level
    // this CPU has writes, cross-validation included.
    const std::string demo = std::string(TARNIX_SOURCE_DIR) + "/example/demo";
    auto example = [&](const char *out) {
        return run_tarnix(*dir_, {"--bfile", demo, "--K", "3", "--cv", "2", "--threads", "2", "--out", out});
    };
    RunResult widest = example("demo_vec");
    setenv("TARNIX_SIMD", "portable", 1);
    RunResult portable = example("demo_port");
    unsetenv("TARNIX_SIMD");
    ASSERT_EQ(widest.status, 0) << widest.err;
    ASSERT_EQ(portable.status, 0) << portable.err;
    for (const char *ext : {".3.Q", ".3.P"})
        EXPECT_EQ(dir_->read(std::string("demo_port") + ext), dir_->read(std::string("demo_vec") + ext)) << ext;
    auto cv_line = [](const std::string &out) {
        const size_t at = out.find("CV error");
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    ASSERT_NE(cv_line(widest.out), "") << widest.out;
    EXPECT_EQ(cv_line(portable.out), cv_line(widest.out));
}

// ADMIXTURE's published K = 3 result for HapMap 3, scored by this program:
// P is the frequency of the .bim column-6 allele (A2) on both sides.
TEST(EngineHapmap3, ScoresAdmixturesResult)
{
    const std::string data = std::string(TARNIX_SOURCE_DIR) + "/data/hapmap3/";
    ASSERT_TRUE(std::ifstream(data + "hapmap3.bed")) << "missing " << data << "hapmap3.bed";
    TempDir d;
    RunResult r = run_tarnix(d, {"--bfile", data + "hapmap3", "--K", "3", "--init-q", data + "hapmap3.3.Q", "--init-p",
                                 data + "hapmap3.3.P", "--max-iter", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(final_loglik(d.read("hapmap3.3.log")), -3799887.17, 0.01);
    EXPECT_EQ(d.read("hapmap3.3.P"), [&] {
        std::ifstream in(data + "hapmap3.3.P");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }());
}

}  // namespace

// --mind takes individuals out of the data, but a labels file and a .pop
// describe the input's .fam: both must still be accepted, the removed
// individuals skipped, and the removals listed as plink lists them.
TEST(EngineHapmap3, FiltersKeepLabelsAndSupervision)
{
    const std::string data = std::string(TARNIX_SOURCE_DIR) + "/data/hapmap3/";
    TempDir d;
    // The .pop names CEU and YRI individuals, one line per input individual.
    std::ifstream pops(data + "hapmap3.pops");
    std::string pop, line;
    while (std::getline(pops, line)) pop += (line == "CEU" || line == "YRI" ? line : std::string("-")) + "\n";
    d.write("h.pop", pop);
    const std::vector<std::string> base = {"--bfile", data + "hapmap3", "--mind", "0.02", "--max-iter", "3",
                                           "--threads", "1"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = base;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const RunResult labelled = run_tarnix(d, with({"--K", "2", "--labels", data + "hapmap3.labels.txt", "--out", "lab"}));
    ASSERT_EQ(labelled.status, 0) << labelled.err;
    const RunResult supervised = run_tarnix(d, with({"--K", "3", "--supervised", "h.pop", "--out", "sup"}));
    ASSERT_EQ(supervised.status, 0) << supervised.err;
    EXPECT_NE(supervised.out.find("CEU=component 1 YRI=component 2"), std::string::npos) << supervised.out;

    // The removed individuals, by FID IID, are the ones missing from the Q
    // rows, and every one of them is in the input's .fam.
    const std::string irem = d.read("sup.irem");
    std::ifstream fam(data + "hapmap3.fam");
    size_t fam_lines = 0, removed = 0;
    while (std::getline(fam, line)) {
        fam_lines++;
        std::istringstream f(line);
        std::string fid, iid;
        f >> fid >> iid;
        removed += irem.find(fid + " " + iid + "\n") != std::string::npos;
    }
    const size_t irem_lines = static_cast<size_t>(std::count(irem.begin(), irem.end(), '\n'));
    ASSERT_GT(irem_lines, 0u);
    EXPECT_EQ(removed, irem_lines);
    const std::string q = d.read("sup.3.Q");
    EXPECT_EQ(static_cast<size_t>(std::count(q.begin(), q.end(), '\n')), fam_lines - irem_lines);
    EXPECT_EQ(d.read("lab.irem"), irem);
}
