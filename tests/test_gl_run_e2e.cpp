// Whole runs of the built binary on genotype likelihoods (--beagle): the
// identity with the genotype run on GLs written from hard calls, the GL
// filters in the log, the analysis (K range, repeats, CV, bootstrap) and
// the flags refused for GLs.
#include <htslib/bgzf.h>
#include <htslib/kstring.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_data.h"
#include "gl_store.h"
#include "harness.h"

using namespace tarnix;

namespace {

// Simulates genotypes from fixed seeds, turns them into Beagle text or a bed set in a fresh
// temporary directory, and runs the tarnix binary there. The tests then judge a run from outside
// only: by exit status, captured output and the files it leaves. Small parsers pull numbers back
// out of the result files and the log, so that two runs or two files can be compared value by
// value. Nothing is shared between tests, and the inputs must be written before the binary is
// started.
GenotypeStore sim(int64_t I, int64_t M, int K, uint64_t seed, double missing = 0.02, int64_t unadmixed = 0)
{
    SimSettings s;
    s.unadmixed = unadmixed;
    s.individuals = I;
    s.markers = M;
    s.populations = K;
    s.missing = missing;
    s.seed = seed;
    return sim_store(s, nullptr);
}

// The Beagle text of a GL store (each triple normalised to sum 1; flat as
// 0.333333 x 3), markers as chr1_<pos>, alleles 0 and 2 (A, G).
std::string beagle_text(const GlStore &s)
{
    std::string t = "marker\tallele1\tallele2";
    for (const Individual &ind : s.individuals) t += "\t" + ind.iid + "\t" + ind.iid + "\t" + ind.iid;
    t += "\n";
    char b[64];
    for (size_t j = 0; j < s.n_markers(); j++) {
        t += "chr1_" + std::to_string(j + 1) + "\t0\t2";
        for (size_t i = 0; i < s.n_individuals(); i++) {
            double l[3];
            s.decode(j, i, l);
            for (int g = 0; g < 3; g++) {
                std::snprintf(b, sizeof b, "\t%.17g", l[g]);
                t += b;
            }
        }
        t += "\n";
    }
    return t;
}

// The ASSERT macros return from this helper only, so a failed write is reported but the calling
// test carries on.
void write_gz(const TempDir &d, const std::string &name, const std::string &text)
{
    BGZF *f = bgzf_open(d.file(name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(bgzf_write(f, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Closing flushes the last buffered block, so a write error may show up only here.
    ASSERT_EQ(bgzf_close(f), 0);
}

// Flattens a whitespace-separated table row by row into one list, so line breaks are lost. Reading
// stops at the first token that is not a number.
std::vector<double> numbers(const std::string &text)
{
    std::istringstream in(text);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
}

double loglik_of(const std::string &log)
{
    // The last match is taken, so earlier occurrences in the log do not count.
    const size_t at = log.rfind("Loglikelihood: ");
    // NAN fails every EXPECT_NEAR, so a log without the line cannot pass.
    if (at == std::string::npos) return NAN;
    // 15 is the length of "Loglikelihood: ", which puts the parse at the first character of the
    // value.
    return std::strtod(log.c_str() + at + 15, nullptr);
}

}  // namespace

// GLs written from the hard calls give the genotype run's Q, P and
// log-likelihood through the whole command line.
TEST(GlRun, HardCallBeagleGivesTheGenotypeRun)
{
    TempDir d;
    const GenotypeStore g = sim(40, 600, 2, 31);
    write_bed(g, d.file("calls"));
    write_gz(d, "calls.beagle.gz", beagle_text(gl_from_genotypes(g)));
    // Both runs share seed, tolerance and thread count, leaving the input format as the only
    // intended difference. The tight tolerance brings both close to their end point, so the small
    // bounds below can hold.
    const std::vector<std::string> common = {"--K", "2", "--seed", "5", "--tol", "1e-9", "--threads", "2"};
    std::vector<std::string> a = {"--bfile", "calls", "--out", "geno"}, b = {"--beagle", "calls.beagle.gz", "--out", "gl"};
    a.insert(a.end(), common.begin(), common.end());
    b.insert(b.end(), common.begin(), common.end());
    const RunResult ra = run_tarnix(d, a), rb = run_tarnix(d, b);
    ASSERT_EQ(ra.status, 0) << ra.err;
    ASSERT_EQ(rb.status, 0) << rb.err;
    const std::vector<double> qa = numbers(d.read("geno.2.Q")), qb = numbers(d.read("gl.2.Q"));
    const std::vector<double> pa = numbers(d.read("geno.2.P")), pb = numbers(d.read("gl.2.P"));
    ASSERT_EQ(qa.size(), qb.size());
    ASSERT_EQ(pa.size(), pb.size());
    // With 40 individuals and K = 2 this walks 80 proportions; the P loop walks 600 x 2 = 1200
    // frequencies. The index is printed on failure to locate the entry.
    for (size_t x = 0; x < qa.size(); x++) EXPECT_NEAR(qa[x], qb[x], 2e-6) << x;
    for (size_t x = 0; x < pa.size(); x++) EXPECT_NEAR(pa[x], pb[x], 2e-6) << x;
    const double la = loglik_of(ra.out), lb = loglik_of(rb.out);
    // The bound is relative, since the size of a log-likelihood grows with the data: at -20000 it
    // allows a difference of 0.02.
    EXPECT_NEAR(la, lb, 1e-6 * std::fabs(la)) << ra.out << rb.out;
    EXPECT_NE(rb.out.find("genotype likelihoods: 4 bytes per individual-site"), std::string::npos) << rb.out;
    EXPECT_TRUE(d.exists("gl.fam"));
    EXPECT_TRUE(d.exists("gl.bim"));
}

TEST(GlRun, FiltersAreLoggedAndListed)
{
    TempDir d;
    const GenotypeStore g = sim(30, 400, 2, 32);
    d.write("x.beagle", beagle_text(read_model_gls(g, 1.0, 33)));
    const RunResult r = run_tarnix(d, {"--beagle", "x.beagle", "--K", "2", "--min-ind", "20", "--maf", "0.05",
                                       "--threads", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("filter: --min-ind 20: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("filter: --maf 0.05: "), std::string::npos) << r.out;
    EXPECT_NE(d.read("x.2.log").find("--min-ind 20"), std::string::npos);
    EXPECT_TRUE(d.exists("x.exclude"));
}

// Missingness is 0 and 30 of the 60 individuals are simulated as unadmixed, which gives
// cross-validation a clear structure to find. One command covers the K range, repeats, three folds
// and two bootstrap replicates.
TEST(GlRun, AnalysisWithCvAndBootstrap)
{
    TempDir d;
    // Two populations, every individual of one of them.
    const GenotypeStore g = sim(60, 1500, 2, 34, 0.0, 30);
    write_gz(d, "a.beagle.gz", beagle_text(read_model_gls(g, 2.0, 35)));
    const RunResult r = run_tarnix(d, {"--beagle", "a.beagle.gz", "--K", "1-3", "--reps", "2", "--cv", "3", "-B",
                                       "2", "--threads", "2", "--out", "a"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // Indexed by K directly, so entry 0 stays unused.
    std::vector<double> cv(4, NAN);
    for (int K = 1; K <= 3; K++) {
        const std::string key = "CV error (K=" + std::to_string(K) + "): ";
        const size_t at = r.out.find(key);
        // This has to stop the test, because the parse below would otherwise start from npos.
        ASSERT_NE(at, std::string::npos) << r.out;
        cv[K] = std::strtod(r.out.c_str() + at + key.size(), nullptr);
        EXPECT_TRUE(d.exists("a." + std::to_string(K) + ".Q"));
        EXPECT_TRUE(d.exists("a." + std::to_string(K) + ".Q_se"));
    }
    // The true K (2) has the lowest held-out error.
    EXPECT_LT(cv[2], cv[1]);
    EXPECT_LT(cv[2], cv[3]);
    EXPECT_NE(d.read("a.2.log").find("likelihood triples masked"), std::string::npos);
    EXPECT_TRUE(d.exists("a.summary.tsv"));
}

TEST(GlRun, NamesFromAFam)
{
    TempDir d;
    const GenotypeStore g = sim(10, 200, 2, 36);
    d.write("n.beagle", beagle_text(read_model_gls(g, 3.0, 37)));
    std::string fam;
    // Populations alternate, so s0 is in POP0 and s1 in POP1. The names differ from those in the
    // Beagle header, which shows which source the run used.
    for (int i = 0; i < 10; i++) fam += "POP" + std::to_string(i % 2) + " s" + std::to_string(i) + " 0 0 0 -9\n";
    d.write("names.fam", fam);
    const RunResult r = run_tarnix(d, {"--beagle", "n.beagle", "--fam", "names.fam", "--K", "2", "--out", "n"});
    ASSERT_EQ(r.status, 0) << r.err;
    // "POP0 s0 0 " is exactly 10 characters: both names and the first parent field.
    EXPECT_EQ(d.read("n.fam").substr(0, 10), "POP0 s0 0 ");
}

TEST(GlRun, RefusesWhatDoesNotApply)
{
    TempDir d;
    const GenotypeStore g = sim(10, 50, 2, 38);
    write_bed(g, d.file("b"));
    d.write("b.beagle", beagle_text(gl_from_genotypes(g)));
    // A command line and a piece of the error text it must produce. The input files named are
    // valid, so the refusal comes from the combination of flags.
    struct Case {
        std::vector<std::string> args;
        std::string want;
    } cases[] = {
        {{"--beagle", "b.beagle", "--K", "2", "--geno", "0.1"}, "--geno filters hard calls"},
        {{"--beagle", "b.beagle", "--K", "2", "--mind", "0.1"}, "--mind filters hard calls"},
        {{"--bfile", "b", "--K", "2", "--min-ind", "3"}, "--min-ind applies to genotype likelihoods"},
        {{"--bfile", "b", "--beagle", "b.beagle", "--K", "2"}, "excludes"},
        {{"--bfile", "b", "--fam", "b.fam", "--K", "2"}, "--fam"},
        {{"--beagle", "b.beagle", "--K", "2", "--eval"}, "--eval"},
    };
    for (const Case &c : cases) {
        const RunResult r = run_tarnix(d, c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.want), std::string::npos) << r.err;
    }
    d.write("bad.beagle", "marker allele1 allele2 I I I\nchr1_1 0 1 0.5 -1 0.2\n");
    const RunResult r = run_tarnix(d, {"--beagle", "bad.beagle", "--K", "2"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("bad.beagle, line 2: individual 1 (I): negative likelihood -1"), std::string::npos) << r.err;
}

TEST(GlRun, NgsadmixNames)
{
    TempDir d;
    const GenotypeStore g = sim(12, 150, 2, 39);
    d.write("x.beagle", beagle_text(read_model_gls(g, 3.0, 40)));
    const RunResult r = run_tarnix(d, {"--beagle", "x.beagle", "--K", "2", "--ngsadmix-names", "--threads", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<double> q = numbers(d.read("x.2.qopt")), Q = numbers(d.read("x.2.Q"));
    // 12 individuals x 2 populations.
    ASSERT_EQ(q.size(), 24u);
    for (size_t x = 0; x < q.size(); x++) EXPECT_NEAR(q[x], Q[x], 1e-6);
    EXPECT_NE(d.read("x.2.qopt").find(" \n"), std::string::npos);  // "%f " per value, as NGSadmix
    BGZF *f = bgzf_open(d.file("x.2.fopt.gz").c_str(), "r");
    ASSERT_NE(f, nullptr);
    // bgzf_getline grows this buffer as needed and reuses it for each line, so it is freed once
    // after the loop.
    kstring_t line = KS_INITIALIZE;
    size_t lines = 0;
    while (bgzf_getline(f, '\n', &line) >= 0) lines++;
    ks_free(&line);
    bgzf_close(f);
    // One line per simulated marker, hence no header line.
    EXPECT_EQ(lines, 150u);
    // The analysis writes them per K too.
    const RunResult a = run_tarnix(d, {"--beagle", "x.beagle", "--K", "1-2", "--ngsadmix-names", "--out", "k"});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_TRUE(d.exists("k.1.qopt"));
    EXPECT_TRUE(d.exists("k.2.fopt.gz"));
}
