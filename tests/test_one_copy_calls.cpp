// Calls of one copy (--haploid): a male's call on X is one allele, so it
// adds half of what the same homozygous call of a diploid adds, and so do
// all its derivatives. Checked by decomposition: the one-copy observations
// equal the hard calls with those entries left out plus half the hard calls
// of those entries alone, for every pass the fit makes. Then the command
// line on HapMap 3's X, with plink making the male heterozygous calls
// missing as users do.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call_rows.h"
#include "engine_data.h"
#include "external_tools.h"
#include "harness.h"
#include "hard_calls.h"
#include "newton_kernel.h"
#include "one_copy_calls.h"

using namespace tarnix;

namespace {

struct Terms {
    std::vector<double> T, G, H, pG, pH, P_new;
    double ll_em = 0.0, ll_q = 0.0;
};

// Every pass's terms over markers [0, M) in one call, at a fixed random point.
Terms terms(const Observations &obs, int K, size_t I, size_t M)
{
    const RandomPoint x(K, I, M, 3);
    const size_t ip = x.ip, tri = tri_size(K);
    const PointArgs a = x.args();
    Terms t;
    t.T.assign(K * ip, 0.0);
    t.G.assign(K * ip, 0.0);
    t.H.assign(tri * ip, 0.0);
    t.pG.assign(M * K, 0.0);
    t.pH.assign(M * tri, 0.0);
    t.P_new.assign(M * K, 0.0);
    BlockScratch scratch;
    obs.em(a, 0, M, t.P_new.data(), t.T.data(), &t.ll_em, &scratch);
    obs.q_derivatives(a, 0, M, t.G.data(), t.H.data(), &t.ll_q, &scratch);
    obs.p_derivatives(a, 0, M, t.pG.data(), t.pH.data(), &scratch);
    return t;
}

void expect_near(const std::vector<double> &a, const std::vector<double> &b, const char *what)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t x = 0; x < a.size(); x++) ASSERT_NEAR(a[x], b[x], 1e-9 * (1 + std::fabs(b[x]))) << what << " " << x;
}

TEST(OneCopyCalls, TermsAreTheDiploidOnesWithEachOneCopyCallHalved)
{
    const int K = 3;
    const size_t I = 37, M = 40;
    SimSettings s;
    s.individuals = static_cast<int64_t>(I);
    s.markers = static_cast<int64_t>(M);
    s.populations = K;
    s.missing = 0.05;
    s.seed = 7;
    const GenotypeStore store = sim_store(s, nullptr);
    // One-copy markers in runs that start and end inside the block, or all.
    struct Layout {
        const char *name;
        size_t first, last;  // one-copy markers [first, last)
        int male_every;      // individual i is male when i % male_every == 0
    } layouts[] = {{"a run inside the block", 11, 29, 3}, {"every marker, every individual", 0, M, 1}};
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.name);
        std::vector<uint8_t> marker(M, 0), male(I, 0);
        for (size_t j = l.first; j < l.last; j++) marker[j] = 1;
        for (size_t i = 0; i < I; i++) male[i] = i % static_cast<size_t>(l.male_every) == 0;
        // The one-copy entries alone, and every other entry alone.
        PackedGenotypes ones(I, M), rest(I, M);
        for (size_t j = 0; j < M; j++)
            for (size_t i = 0; i < I; i++) {
                const uint8_t c = store.genotypes.get(j, i);
                (marker[j] && male[i] ? ones : rest).set(j, i, c);
            }
        const StoredCallRows all_rows(store.genotypes), one_rows(ones), rest_rows(rest);
        const Terms got = terms(OneCopyCalls(all_rows, marker, male), K, I, M);
        const Terms a = terms(HardCalls(rest_rows), K, I, M), b = terms(HardCalls(one_rows), K, I, M);
        auto plus_half = [](const std::vector<double> &x, const std::vector<double> &y) {
            std::vector<double> r(x.size());
            for (size_t t = 0; t < x.size(); t++) r[t] = x[t] + 0.5 * y[t];
            return r;
        };
        expect_near(got.T, plus_half(a.T, b.T), "EM numerators");
        expect_near(got.G, plus_half(a.G, b.G), "Q gradient");
        expect_near(got.H, plus_half(a.H, b.H), "Q Hessian");
        expect_near(got.pG, plus_half(a.pG, b.pG), "P gradient");
        expect_near(got.pH, plus_half(a.pH, b.pH), "P Hessian");
        EXPECT_NEAR(got.ll_em, a.ll_em + 0.5 * b.ll_em, 1e-9 * std::fabs(got.ll_em));
        EXPECT_NEAR(got.ll_q, got.ll_em, 1e-9 * std::fabs(got.ll_em));
        if (l.male_every == 1 && l.first == 0 && l.last == M) {
            // Halving every call leaves EM's frequency update as it was.
            const Terms d = terms(HardCalls(all_rows), K, I, M);
            expect_near(got.P_new, d.P_new, "EM frequencies");
        }
    }
}

TEST(OneCopyCalls, HaploidRunOnHapmap3X)
{
    const std::string data = std::string(TARNIX_SOURCE_DIR) + "/data/hapmap3/hapmap3";
    const TempDir d;
    // HapMap 3's males carry a few heterozygous X calls (genotyping errors):
    // refused with the individual and the marker named ...
    const RunResult refused = run_tarnix(d, {"--bfile", data, "--K", "2", "--haploid", "male:23", "--out", "r"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("is male (sex 1 in the .fam) but heterozygous at marker rs"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("on chromosome 23"), std::string::npos) << refused.err;
    EXPECT_FALSE(d.exists("r.2.Q"));
    // ... and run once plink has set them missing, as ADMIXTURE's users do;
    // the ADMIXTURE spelling is the same run, and the thread count changes no bit.
    const RunResult p = run_tool(d, "plink1.9", {"--bfile", data, "--set-hh-missing", "--keep-allele-order",
                                                 "--make-bed", "--out", "hh"});
    ASSERT_EQ(p.status, 0) << p.out << p.err;
    const RunResult one = run_tarnix(d, {"--bfile", "hh", "--K", "2", "--haploid", "male:X", "--threads", "1"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("haploid: chromosome 23 one-copy for the 157 males (sex 1 in the .fam): 722 markers"),
              std::string::npos)
        << one.out;
    const std::string q1 = d.read("hh.2.Q");
    const RunResult two = run_tarnix(d, {"-j2", "--haploid=male:23,24", "hh.bed", "2"});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(d.read("hh.2.Q"), q1);
    const RunResult diploid = run_tarnix(d, {"--bfile", "hh", "--K", "2", "--out", "diploid"});
    ASSERT_EQ(diploid.status, 0) << diploid.err;
    EXPECT_NE(d.read("diploid.2.Q"), q1) << "--haploid changed nothing";
}

}  // namespace
