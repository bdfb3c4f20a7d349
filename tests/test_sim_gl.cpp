// tarnix-sim's genotype likelihoods: the read model against hand-computed
// values, calls at high depth, and the Beagle and VCF files against each
// other, against the genotypes and against bcftools.
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "external_tools.h"
#include "gl_files.h"
#include "harness.h"
#include "read_model.h"
#include "simulate.h"

namespace {

std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

std::vector<std::string> lines_of(const std::string &s)
{
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::unique_ptr<gsl_rng, void (*)(gsl_rng *)> rng(unsigned long seed)
{
    std::unique_ptr<gsl_rng, void (*)(gsl_rng *)> r(gsl_rng_alloc(gsl_rng_mt19937), gsl_rng_free);
    gsl_rng_set(r.get(), seed);
    return r;
}

}  // namespace

TEST(SimReads, LikelihoodsAreTheNormalisedProductsOfTheReadTerms)
{
    // Values worked out from the per-read terms 1 - E, (1 - E)/2 + E/6, E/3.
    struct Case {
        ReadCounts reads;
        double error;
        std::array<double, 3> expect;
        int call;
    } cases[] = {
        {{1, 0, 0}, 0.01, {0.99 / 1.49, (0.495 + 0.01 / 6) / 1.49, (0.01 / 3) / 1.49}, 0},
        {{0, 1, 0}, 0.01, {(0.01 / 3) / 1.49, (0.495 + 0.01 / 6) / 1.49, 0.99 / 1.49}, 2},
        {{2, 1, 0}, 0.03, {0.0739963037238017, 0.9252408477842003, 0.0007628484919979558}, 1},
        {{3, 3, 1}, 0.1, {0.0026005092944789096, 0.994798981411042, 0.0026005092944789096}, 1},
        {{0, 5, 0}, 0.2, {3.83971632175815e-06, 0.04455186850795464, 0.9554442917757235}, 2},
        {{0, 0, 0}, 0.01, {1.0 / 3, 1.0 / 3, 1.0 / 3}, -1},  // no reads
        {{0, 0, 4}, 0.05, {1.0 / 3, 1.0 / 3, 1.0 / 3}, -1},  // only bases of neither allele
        {{4000, 0, 0}, 0.01, {1.0, 0.0, 0.0}, 0},            // underflows without the log scale
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.reads.allele1 << "/" << c.reads.allele2 << "/" << c.reads.other << " E=" << c.error);
        const std::array<double, 3> ln_l = read_log_likelihoods(c.reads, c.error);
        const std::array<double, 3> l = normalised_likelihoods(ln_l);
        for (int g = 0; g < 3; g++) EXPECT_NEAR(l[g], c.expect[g], 1e-12 * (1 + c.expect[g])) << "genotype " << g;
        EXPECT_EQ(most_likely_genotype(ln_l), c.call);
    }
    // The unnormalised value is the product itself.
    EXPECT_NEAR(read_log_likelihoods({2, 1, 0}, 0.03)[1], 3 * std::log(0.485 + 0.005), 1e-12);
}

TEST(SimReads, DepthErrorsAndCallsFollowTheModel)
{
    auto r = rng(11);
    // Depth ~ Poisson(D); a heterozygote shows either allele half the time;
    // wrong bases at rate E, two thirds of them of neither allele.
    const double D = 3.0, E = 0.1;
    const int n = 20000;
    double depth = 0, a1 = 0, a2 = 0, other = 0;
    for (int k = 0; k < n; k++) {
        ReadCounts c = draw_reads(r.get(), 1, D, E);
        depth += c.depth();
        a1 += c.allele1;
        a2 += c.allele2;
        other += c.other;
    }
    EXPECT_NEAR(depth / n, D, 5 * std::sqrt(D / n));
    EXPECT_NEAR(other / depth, 2 * E / 3, 5 * std::sqrt(0.07 * 0.93 / depth));
    EXPECT_NEAR(a1 / (a1 + a2), 0.5, 5 * std::sqrt(0.25 / (a1 + a2)));
    ReadCounts hom = {};
    for (int k = 0; k < n; k++) {
        ReadCounts c = draw_reads(r.get(), 2, D, E);
        hom.allele1 += c.allele1;
        hom.allele2 += c.allele2;
    }
    // A homozygote "2/2" shows allele "1" only through an error (E/3).
    const double t = hom.allele1 + hom.allele2 + 0.0;
    EXPECT_NEAR(hom.allele1 / t, E / 3 / (1 - 2 * E / 3), 5 * std::sqrt(0.035 / t));

    // At high depth and small E the call is the truth nearly always.
    int wrong = 0;
    const int calls = 30000;
    for (int k = 0; k < calls; k++) {
        const int g = k % 3;
        wrong += most_likely_genotype(read_log_likelihoods(draw_reads(r.get(), g, 30.0, 0.01), 0.01)) != g;
    }
    EXPECT_LE(wrong, calls / 1000) << wrong << " wrong calls of " << calls;

    // Per-individual mean depths: Gamma with the given mean and sd.
    std::vector<double> d(20000);
    double sum = 0, sq = 0;
    for (double &x : d) sum += x = draw_mean_depth(r.get(), 2.0, 1.0);
    for (double x : d) sq += (x - sum / d.size()) * (x - sum / d.size());
    EXPECT_NEAR(sum / d.size(), 2.0, 0.05);
    EXPECT_NEAR(std::sqrt(sq / (d.size() - 1)), 1.0, 0.05);
    EXPECT_EQ(draw_mean_depth(r.get(), 2.5, 0.0), 2.5);
}

// The two formats hold the same likelihoods, tarnix-sim writes the same
// genotypes and truth with and without them, and bcftools reads the VCF.
TEST(SimGlFiles, BeagleAndVcfAgreeWithTheGenotypesAndBcftools)
{
    TempDir plain, gl;
    const std::vector<std::string> base = {"--individuals", "12", "--markers", "40", "--seed", "5", "--out", "x"};
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--depth", "25", "--depth-sd", "3", "--error", "0.002", "--gl-out", "beagle,vcf"});
    ASSERT_EQ(run_sim(plain, base).status, 0);
    RunResult w = run_sim(gl, args);
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_NE(w.out.find("x.beagle.gz"), std::string::npos) << w.out;
    for (const char *suffix : SIM_SUFFIXES) EXPECT_EQ(plain.read(std::string("x") + suffix), gl.read(std::string("x") + suffix)) << suffix;
    EXPECT_FALSE(gl.exists("x.beagle.gz.tmp"));
    EXPECT_FALSE(gl.exists("x.vcf.gz.tmp"));

    // The true genotypes, in copies of allele "2", from the .ped.
    std::vector<std::vector<int>> truth;
    for (const std::string &line : lines_of(gl.read("x.ped"))) {
        std::vector<std::string> f = split(line, ' ');
        ASSERT_EQ(f.size(), 6u + 80u);
        truth.emplace_back();
        for (size_t m = 0; m < 40; m++) truth.back().push_back((f[6 + 2 * m] == "2") + (f[7 + 2 * m] == "2"));
    }

    RunResult b = run_tool(gl, "gzip", {"-dc", "x.beagle.gz"});
    ASSERT_EQ(b.status, 0) << b.err;
    std::vector<std::string> beagle = lines_of(b.out);
    ASSERT_EQ(beagle.size(), 41u);
    std::vector<std::string> head = split(beagle[0], '\t');
    ASSERT_EQ(head.size(), 3u + 36u);
    EXPECT_EQ(head[0], "marker");
    EXPECT_EQ(head[3], "Ind0");
    EXPECT_EQ(head[5], "Ind0");
    EXPECT_EQ(head[38], "Ind11");

    RunResult q = run_tool(gl, "bcftools", {"query", "-f", "%CHROM:%POS %REF %ALT[ %GT %PL %GL]\\n", "x.vcf.gz"});
    ASSERT_EQ(q.status, 0) << q.err;
    std::vector<std::string> vcf = lines_of(q.out);
    ASSERT_EQ(vcf.size(), 40u);

    const char *letters = "ACGT";
    for (size_t m = 0; m < 40; m++) {
        SCOPED_TRACE("marker " + std::to_string(m));
        std::vector<std::string> row = split(beagle[m + 1], '\t'), v = split(vcf[m], ' ');
        ASSERT_EQ(row.size(), 39u);
        ASSERT_EQ(v.size(), 3u + 36u);
        EXPECT_EQ(row[0], "1_" + std::to_string(m + 1));
        EXPECT_EQ(v[0], "1:" + std::to_string(m + 1));
        // REF is allele "2", ALT allele "1"; the Beagle file names them 0-3.
        EXPECT_NE(row[1], row[2]);
        EXPECT_EQ(v[1], std::string(1, letters[std::stoi(row[2])]));
        EXPECT_EQ(v[2], std::string(1, letters[std::stoi(row[1])]));
        for (size_t i = 0; i < 12; i++) {
            double l[3], sum = 0;
            for (int g = 0; g < 3; g++) sum += l[g] = std::stod(row[3 + 3 * i + static_cast<size_t>(g)]);
            EXPECT_NEAR(sum, 1.0, 1e-5);
            std::vector<std::string> pl = split(v[4 + 3 * i], ','), glf = split(v[5 + 3 * i], ',');
            ASSERT_EQ(pl.size(), 3u);
            ASSERT_EQ(glf.size(), 3u);
            int best = 0;
            for (int g = 1; g < 3; g++)
                if (l[g] > l[best]) best = g;
            // VCF order is "2/2", "2/1", "1/1".
            for (int g = 0; g < 3; g++) {
                EXPECT_NEAR(std::pow(10.0, std::stod(glf[static_cast<size_t>(2 - g)])), l[g], 1e-5 + 1e-4 * l[g]);
                const double phred = -10 * std::log10(l[g] / l[best]);
                if (phred < 200) {
                    EXPECT_NEAR(std::stod(pl[static_cast<size_t>(2 - g)]), phred, 0.51);
                }
            }
            EXPECT_EQ(pl[static_cast<size_t>(2 - best)], "0");
            const std::string calls[] = {"1/1", "0/1", "0/0"};
            EXPECT_EQ(v[3 + 3 * i], calls[best]);
            // Depth about 25 at E = 0.002: the likeliest genotype is the truth.
            EXPECT_EQ(best, truth[i][m]) << "individual " << i;
        }
    }
}

TEST(SimGlFiles, LowDepthGivesFlatTriplesAndMissingCalls)
{
    TempDir dir;
    RunResult w = run_sim(dir, {"--individuals", "50", "--markers", "60", "--depth", "0.5", "--gl-out", "vcf", "--out", "y"});
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_FALSE(dir.exists("y.beagle.gz"));
    RunResult q = run_tool(dir, "bcftools", {"query", "-f", "[%GT %PL\\n]", "y.vcf.gz"});
    ASSERT_EQ(q.status, 0) << q.err;
    // Poisson(0.5) leaves about 61 % without reads: flat, missing calls.
    double flat = 0, n = 0;
    for (const std::string &l : lines_of(q.out)) {
        n++;
        if (l == "./. 0,0,0") flat++;
        else EXPECT_NE(l.substr(0, 3), "./.") << l;
    }
    EXPECT_EQ(n, 50.0 * 60.0);
    EXPECT_NEAR(flat / n, std::exp(-0.5), 5 * std::sqrt(0.25 / n));
}
