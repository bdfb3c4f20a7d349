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
#include "genotype_input.h"
#include "harness.h"
#include "hard_calls.h"
#include "newton_kernel.h"
#include "one_copy_calls.h"
#include "sex_file.h"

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

// The same males from every input that carries or is given sexes: the
// EIGENSTRAT .ind's M/F/U, a VCF with its samples' sexes from the .fam or
// from FID IID SEX lines (plink's VCF export names samples FID_IID); each
// run is the .bed's to the last digit, and the .fam tarnix writes beside
// it has the codes 1/2/0. A run where no one is male is refused.
TEST(OneCopyCalls, HaploidReadsSexesOfEveryInput)
{
    const std::string data = std::string(TARNIX_SOURCE_DIR) + "/data/hapmap3/hapmap3";
    const TempDir d;
    const RunResult p = run_tool(d, "plink1.9", {"--bfile", data, "--set-hh-missing", "--keep-allele-order",
                                                 "--chr", "20-23", "--make-bed", "--out", "hh"});
    ASSERT_EQ(p.status, 0) << p.out << p.err;
    const RunResult v = run_tool(d, "plink2", {"--bfile", "hh", "--export", "vcf", "bgz", "--out", "hhv"});
    ASSERT_EQ(v.status, 0) << v.out << v.err;
    GenotypeStore store;
    ASSERT_TRUE(read_genotypes({InputFormat::bed, d.file("hh")}, &store, nullptr).ok());
    std::string ind, snp, geno, sexes;
    for (const Individual &i : store.individuals) {
        ind += i.iid + " " + (i.sex == "1" ? "M" : i.sex == "2" ? "F" : "U") + " pop\n";
        sexes += i.fid + " " + i.iid + " " + i.sex + "\n";
    }
    for (const Marker &m : store.markers)
        snp += m.name + " " + m.chrom + " 0 " + std::to_string(m.pos) + " " + m.allele1 + " " + m.allele2 + "\n";
    const char digit[4] = {'2', '9', '1', '0'};  // by .bed code
    for (size_t j = 0; j < store.markers.size(); j++) {
        for (size_t i = 0; i < store.individuals.size(); i++) geno += digit[store.genotypes.get(j, i)];
        geno += "\n";
    }
    d.write("es.ind", ind);
    d.write("es.snp", snp);
    d.write("es.geno", geno);
    d.write("sexes.txt", sexes);
    const std::vector<std::string> fit = {"--K", "2", "--haploid", "male:23", "--max-iter", "4", "--threads", "1"};
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.end(), fit.begin(), fit.end());
        return run_tarnix(d, args);
    };
    const RunResult bed = run({"--bfile", "hh", "--out", "bed"});
    ASSERT_EQ(bed.status, 0) << bed.err;
    ASSERT_NE(bed.out.find("one-copy for the 157 males"), std::string::npos) << bed.out;
    const std::string q = d.read("bed.2.Q");
    const struct {
        std::vector<std::string> args;
        const char *out, *origin, *first_fam_line;
    } inputs[] = {
        {{"--eigenstrat", "es", "--out", "eo"}, "eo", "(M in es.ind)", "NA19916 NA19916 0 0 1 -9"},
        {{"--vcf", "hhv.vcf.gz", "--fam", "hh.fam", "--out", "vf"}, "vf", "(sex 1 or M in hh.fam)",
         "2431_NA19916 2431_NA19916 0 0 1 -9"},
        {{"--vcf", "hhv.vcf.gz", "--update-sex", "sexes.txt", "--out", "vs"}, "vs", "(sex 1 or M in sexes.txt)",
         "2431_NA19916 2431_NA19916 0 0 1 -9"},
    };
    for (const auto &c : inputs) {
        const RunResult r = run(c.args);
        ASSERT_EQ(r.status, 0) << c.out << ": " << r.err;
        EXPECT_NE(r.out.find(std::string("one-copy for the 157 males ") + c.origin), std::string::npos) << r.out;
        EXPECT_EQ(d.read(std::string(c.out) + ".2.Q"), q) << c.out;
        const std::string fam = d.read(std::string(c.out) + ".fam");
        EXPECT_EQ(fam.substr(0, fam.find('\n')), c.first_fam_line) << c.out;
    }

    // No male: the VCF alone, or a .bed whose .fam has no sex 1.
    std::string fam = d.read("hh.fam"), no_sex;
    for (size_t at = 0; at < fam.size();) {
        const size_t end = fam.find('\n', at);
        std::string line = fam.substr(at, end - at);
        line[line.rfind(' ', line.rfind(' ') - 1) + 1] = '0';
        no_sex += line + "\n";
        at = end + 1;
    }
    d.write("hh.fam", no_sex);
    const struct {
        std::vector<std::string> args;
        const char *why;
    } refused[] = {
        {{"--vcf", "hhv.vcf.gz"}, "a VCF holds no sexes: give them with --update-sex FILE"},
        {{"--bfile", "hh"}, "(sex 1 in the .fam)"},
    };
    for (const auto &c : refused) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.why;
        EXPECT_NE(r.err.find("--haploid: none of the 324 individuals is male"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    }
}

// Once X is one-copy for males, --maf counts a male's call there as one
// allele, as plink1.9 does: the same markers go, by name, as plink's with
// the same filters on the same data.
TEST(OneCopyCalls, FiltersCountMaleCallsAsPlinkDoes)
{
    const std::string data = std::string(TARNIX_SOURCE_DIR) + "/data/hapmap3/hapmap3";
    const TempDir d;
    const RunResult p = run_tool(d, "plink1.9", {"--bfile", data, "--set-hh-missing", "--keep-allele-order",
                                                 "--make-bed", "--out", "hh"});
    ASSERT_EQ(p.status, 0) << p.out << p.err;
    const std::vector<std::string> filters = {"--maf", "0.05", "--geno", "0.05", "--mind", "0.1"};
    std::vector<std::string> plink = {"--bfile", "hh", "--write-snplist", "--out", "pl"};
    plink.insert(plink.end(), filters.begin(), filters.end());
    const RunResult pl = run_tool(d, "plink1.9", plink);
    ASSERT_EQ(pl.status, 0) << pl.out << pl.err;
    std::vector<std::string> args = {"--bfile", "hh", "--K", "2", "--max-iter", "0", "--haploid", "male:23",
                                     "--out", "t"};
    args.insert(args.end(), filters.begin(), filters.end());
    const RunResult t = run_tarnix(d, args);
    ASSERT_EQ(t.status, 0) << t.err;
    // plink's removed markers, in .bim order as tarnix lists them.
    std::string kept = "\n" + d.read("pl.snplist"), removed;
    const std::string bim = d.read("hh.bim");
    size_t n_kept = 0;
    for (size_t at = 0; at < bim.size();) {
        const size_t end = bim.find('\n', at), tab = bim.find('\t', at);
        const std::string name = bim.substr(tab + 1, bim.find('\t', tab + 1) - tab - 1);
        if (kept.find("\n" + name + "\n") == std::string::npos) removed += name + "\n";
        else n_kept++;
        at = end + 1;
    }
    EXPECT_EQ(n_kept, 12086u);
    EXPECT_NE(t.out.find("324 individuals, " + std::to_string(n_kept) + " markers kept"), std::string::npos) << t.out;
    EXPECT_EQ(d.read("t.exclude"), removed);
}

// A sex file names individuals by FID and IID, by a sample's name or as
// FID_IID; a bad line is refused with its number, and a file that names
// no one is refused rather than taken as "every sex unknown".
TEST(OneCopyCalls, SexFileMatchesByPairNameOrPastedAndNamesBadLines)
{
    const TempDir d;
    const std::vector<Individual> vcf = {{"s1", "s1"}, {"f2_i2", "f2_i2"}, {"s3", "s3"}};
    d.write("good.txt", "x s1 M\nf2 i2 2\nfam9 nobody 1\n");
    std::vector<Individual> got = vcf;
    std::string note;
    const Status ok = apply_sex_file(d.file("good.txt"), &got, &note);
    ASSERT_TRUE(ok.ok()) << ok.message();
    EXPECT_EQ(got[0].sex, "1");
    EXPECT_EQ(got[1].sex, "2");
    EXPECT_EQ(got[2].sex, "0");
    EXPECT_NE(note.find("2 of the 3 individuals (1 male, 1 female, 0 unknown); 1 lines name no individual"),
              std::string::npos)
        << note;
    const struct {
        const char *text, *expect;
    } bad[] = {
        {"s1 s1 X\n", "bad.txt, line 1: sex 'X' is none of"},
        {"s1 s1 1\ns3 2\n", "bad.txt, line 2: expected 3 fields (FID IID SEX) or the 6 of a .fam, found 2"},
        {"s1 s1 1\ns1 s1 0 0 2 -9\n", "bad.txt, line 2: individual s1 s1 was given a sex on line 1 already"},
        {"a b 1\nc d 2\n", "bad.txt: no line names an individual of the genotype data"},
    };
    for (const auto &c : bad) {
        d.write("bad.txt", c.text);
        got = vcf;
        const Status st = apply_sex_file(d.file("bad.txt"), &got, &note);
        EXPECT_EQ(st.code(), StatusCode::invalid_input) << c.text;
        EXPECT_NE(st.message().find(c.expect), std::string::npos) << st.message();
    }
}

}  // namespace
