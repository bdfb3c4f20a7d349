// Projection (--project) of new samples onto a reference run's P, with the
// files a lab has: the reference's .bim beside its .P, a study made by
// another plink run that chose A1 by its own allele counts. Markers are
// matched by name and alleles; a swapped pair reads P as 1 - P, and what
// the reference cannot vouch for is dropped and counted.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "external_tools.h"
#include "fit.h"
#include "genotype_input.h"
#include "harness.h"
#include "matrix_files.h"

using namespace tarnix;

namespace {

const std::string kData = std::string(TARNIX_SOURCE_DIR) + "/data/hapmap3/";

std::vector<double> read_q(const TempDir &d, const std::string &name, size_t rows)
{
    std::vector<double> q;
    const Status st = read_matrix(d.file(name), rows, 3, &q);
    EXPECT_TRUE(st.ok()) << st.message();
    return q;
}

std::string copy_of(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ProjectionHapmap3 : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir();
        // The reference: a K = 3 fit of every individual, its .bim beside its .P.
        const RunResult r = run_tarnix(*dir_, {"--bfile", kData + "hapmap3", "--K", "3", "--threads", "2", "--out", "ref"});
        ASSERT_EQ(r.status, 0) << r.err;
        dir_->write("ref.bim", copy_of(kData + "hapmap3.bim"));
        // The YRI panel as a study, once with the reference's A1 and once as
        // plink makes it by default (A1 = YRI's minor allele).
        std::ifstream fam(kData + "hapmap3.fam"), pops(kData + "hapmap3.pops");
        std::string line, pop, keep;
        while (std::getline(fam, line) && std::getline(pops, pop))
            if (pop == "YRI") keep += line.substr(0, line.find(' ', line.find(' ') + 1)) + "\n";
        dir_->write("yri.txt", keep);
        for (const bool same_order : {true, false}) {
            std::vector<std::string> args = {"--bfile", kData + "hapmap3", "--keep", "yri.txt", "--make-bed",
                                             "--out", same_order ? "kept_order" : "own_order"};
            if (same_order) args.push_back("--keep-allele-order");
            const RunResult p = run_tool(*dir_, "plink1.9", args);
            ASSERT_EQ(p.status, 0) << p.out << p.err;
        }
        n_ = static_cast<size_t>(std::count(keep.begin(), keep.end(), '\n'));
    }
    static void TearDownTestSuite() { delete dir_; }
    static TempDir *dir_;
    static size_t n_;
};
TempDir *ProjectionHapmap3::dir_ = nullptr;
size_t ProjectionHapmap3::n_ = 0;

TEST_F(ProjectionHapmap3, SwappedAllelesGiveTheSameProjection)
{
    const std::string own_bim = dir_->read("own_order.bim"), kept_bim = dir_->read("kept_order.bim");
    ASSERT_NE(own_bim, kept_bim) << "plink kept every A1: the fixture tests nothing";
    for (const char *study : {"kept_order", "own_order"}) {
        const RunResult r = run_tarnix(*dir_, {"--bfile", study, "--K", "3", "--project", "ref.3.P", "--threads", "1",
                                               "--out", std::string("proj_") + study});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("reference: ref.bim: 13928 of 13928 markers matched"), std::string::npos) << r.out;
    }
    const std::string log = dir_->read("proj_own_order.3.log");
    EXPECT_EQ(log.find("(0 with A1/A2 swapped"), std::string::npos) << "no swap found";
    const std::vector<double> a = read_q(*dir_, "proj_kept_order.3.Q", n_), b = read_q(*dir_, "proj_own_order.3.Q", n_);
    ASSERT_EQ(a.size(), b.size());
    for (size_t x = 0; x < a.size(); x++) EXPECT_NEAR(a[x], b[x], 2e-6) << "entry " << x;
}

// Every run that writes a .P leaves the .bim of its rows beside it, so a
// projection of a study plink made with its own A1 matches by name and
// alleles without the user copying anything. A .P without one is checked
// against the study's allele frequencies: rows of another order or swapped
// throughout are refused with what to do, rows that pass are used with a
// warning that says what the check cannot see.
TEST_F(ProjectionHapmap3, EveryPHasItsBimAndABarePIsChecked)
{
    const RunResult ref = run_tarnix(*dir_, {"--bfile", kData + "hapmap3", "--K", "3", "--init-q", "ref.3.Q",
                                             "--init-p", "ref.3.P", "--max-iter", "0", "--out", "ref2"});
    ASSERT_EQ(ref.status, 0) << ref.err;
    ASSERT_TRUE(dir_->exists("ref2.bim")) << "no .bim beside ref2.3.P";
    EXPECT_EQ(dir_->read("ref2.bim"), copy_of(kData + "hapmap3.bim"));
    for (const char *study : {"kept_order", "own_order"}) {
        const RunResult r = run_tarnix(*dir_, {"--bfile", study, "--K", "3", "--project", "ref2.3.P", "--threads", "1",
                                               "--out", std::string("proj2_") + study});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("reference: ref2.bim: 13928 of 13928 markers matched"), std::string::npos) << r.out;
    }
    const std::vector<double> a = read_q(*dir_, "proj2_kept_order.3.Q", n_), b = read_q(*dir_, "proj2_own_order.3.Q", n_);
    ASSERT_EQ(a.size(), b.size());
    for (size_t x = 0; x < a.size(); x++) EXPECT_NEAR(a[x], b[x], 2e-6) << "entry " << x;

    // No .bim: the same rows pass with a warning; flipped or reversed rows
    // are refused.
    const std::string p = dir_->read("ref.3.P");
    std::istringstream in(p);
    std::string line, flipped;
    std::vector<std::string> rows;
    while (std::getline(in, line)) {
        rows.push_back(line + "\n");
        std::istringstream f(line);
        double x;
        std::string row;
        while (f >> x) row += (row.empty() ? "" : " ") + std::to_string(1 - x);
        flipped += row + "\n";
    }
    dir_->write("bare.3.P", p);
    dir_->write("flipped.3.P", flipped);
    dir_->write("reversed.3.P", std::accumulate(rows.rbegin(), rows.rend(), std::string()));
    const RunResult bare = run_tarnix(*dir_, {"--bfile", "own_order", "--K", "3", "--project", "bare.3.P", "--out", "bare"});
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_NE(bare.out.find("warning: bare.3.P has no bare.bim beside it"), std::string::npos) << bare.out;
    EXPECT_NE(dir_->read("bare.3.log").find("not A1/A2 swapped at some markers"), std::string::npos);
    for (const char *bad : {"flipped", "reversed"}) {
        const RunResult r = run_tarnix(*dir_, {"--bfile", "kept_order", "--K", "3", "--project",
                                               std::string(bad) + ".3.P", "--out", std::string("bad_") + bad});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_NE(r.err.find(std::string(bad) + ".3.P: its rows do not follow this input's markers"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("cp DATA.bim " + std::string(bad) + ".bim"), std::string::npos) << r.err;
        EXPECT_FALSE(dir_->exists(std::string("bad_") + bad + ".3.Q"));
    }
    // As start values they only warn: the fit moves off them.
    const RunResult start = run_tarnix(*dir_, {"--bfile", "kept_order", "--K", "3", "--init-p", "flipped.3.P",
                                               "--max-iter", "2", "--out", "start_flipped"});
    ASSERT_EQ(start.status, 0) << start.err;
    EXPECT_NE(start.out.find("warning: flipped.3.P: its rows do not follow"), std::string::npos) << start.out;
}

TEST_F(ProjectionHapmap3, MarkersTheReferenceCannotVouchForAreDroppedAndListed)
{
    // Study markers renamed (absent from the reference) and given other
    // alleles: dropped, counted, listed, and the rows written down.
    std::istringstream in(dir_->read("kept_order.bim"));
    std::string line, bim;
    for (int j = 0; std::getline(in, line); j++) {
        std::istringstream f(line);
        std::string chrom, name, cm, pos, a1, a2;
        f >> chrom >> name >> cm >> pos >> a1 >> a2;
        if (j == 10) name = "not_in_reference";
        if (j == 20) a1 = a1 == "C" || a2 == "C" ? "X" : "C", a2 = "Y";
        bim += chrom + "\t" + name + "\t" + cm + "\t" + pos + "\t" + a1 + "\t" + a2 + "\n";
    }
    dir_->write("edited.bim", bim);
    dir_->write("edited.bed", dir_->read("kept_order.bed"));
    dir_->write("edited.fam", dir_->read("kept_order.fam"));
    const RunResult r = run_tarnix(*dir_, {"--bfile", "edited", "--K", "3", "--project", "ref.3.P", "--threads", "1",
                                           "--out", "edited_proj"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("13926 of 13928 markers matched"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 not in the reference"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 with other alleles"), std::string::npos) << r.out;
    const std::string excluded = dir_->read("edited_proj.exclude");
    EXPECT_NE(excluded.find("not_in_reference\n"), std::string::npos) << excluded;
    EXPECT_EQ(std::count(excluded.begin(), excluded.end(), '\n'), 2);
    const std::string p = dir_->read("edited_proj.3.P"), rows = dir_->read("edited_proj.bim");
    EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), 13926);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 13926);
    EXPECT_EQ(rows.find("not_in_reference"), std::string::npos);
}

// With P given, a marker at which the individuals projected show one
// allele still informs Q (the reference P says how likely that allele is
// in each population), and P comes back exactly as it was given. An
// individual projected alone shows one allele at most markers.
TEST(Projection, GivenPIsKeptAndEveryMarkerInformsQ)
{
    GenotypeStore all;
    ReadReport report;
    ASSERT_TRUE(read_genotypes({InputFormat::bed, kData + "hapmap3"}, &all, &report).ok());
    const size_t M = all.markers.size(), K = 3;
    StartValues ref;
    ASSERT_TRUE(read_matrix(kData + "hapmap3.3.P", M, K, &ref.P).ok());
    FitOptions o;
    o.K = 3;
    o.threads = 2;
    o.fix_p = true;
    FitResult batch;
    ASSERT_TRUE(fit(all, o, &ref, &batch, nullptr).ok());
    EXPECT_EQ(batch.P, ref.P) << "a given P came back changed";
    // Given P, Q's rows are separate problems: an individual projected alone
    // gets the row it gets among the others, every individual of the data.
    size_t worst_i = 0;
    double worst = 0.0;
    for (size_t i = 0; i < all.individuals.size(); i++) {
        GenotypeStore one;
        one.individuals = {all.individuals[i]};
        one.markers = all.markers;
        one.genotypes = PackedGenotypes(1, M);
        size_t called = 0;
        for (size_t j = 0; j < M; j++) {
            one.genotypes.set(j, 0, all.genotypes.get(j, i));
            called += all.genotypes.get(j, i) != kMissing;
        }
        FitResult alone;
        ASSERT_TRUE(fit(one, o, &ref, &alone, nullptr).ok()) << i;
        EXPECT_EQ(alone.P, ref.P) << i;
        // Only markers without a call are left out.
        EXPECT_EQ(static_cast<size_t>(alone.constant_markers), M - called) << i;
        for (size_t k = 0; k < K; k++) {
            const double d = std::fabs(alone.Q[k] - batch.Q[i * K + k]);
            if (d > worst) worst = d, worst_i = i;
        }
    }
    EXPECT_LE(worst, 1e-6) << "individual " << all.individuals[worst_i].iid << " alone differs from its batch row";
}

}  // namespace
