// Whole runs on a VCF's genotype likelihoods (--vcf FILE --gl PL|GL): the
// simulator's VCF and Beagle file hold the same likelihoods, so they give
// the same fit; --gl GT stays the calls' run; the flag's misuse is refused.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

std::vector<double> numbers(const std::string &text)
{
    std::vector<double> v;
    std::istringstream in(text);
    for (double x; in >> x;) v.push_back(x);
    return v;
}

double max_abs_diff(const std::vector<double> &a, const std::vector<double> &b)
{
    EXPECT_EQ(a.size(), b.size());
    double d = 0;
    for (size_t k = 0; k < std::min(a.size(), b.size()); k++) d = std::max(d, std::fabs(a[k] - b[k]));
    return d;
}

}  // namespace

TEST(VcfGlRun, VcfLikelihoodsGiveTheBeagleFit)
{
    TempDir d;
    RunResult s = run_sim(d, {"--individuals", "60", "--markers", "800", "--populations", "2", "--depth", "3", "--seed", "3",
                              "--gl-out", "beagle,vcf", "--out", "x"});
    ASSERT_EQ(s.status, 0) << s.err;
    const std::vector<std::string> fit = {"--K", "2", "--seed", "1", "--threads", "2"};
    struct Run {
        const char *out;
        std::vector<std::string> input;
    } runs[] = {
        {"b", {"--beagle", "x.beagle.gz"}},
        {"g", {"--vcf", "x.vcf.gz", "--gl", "GL"}},
        {"p", {"--vcf", "x.vcf.gz", "--gl", "PL", "--min-ind", "5"}},
        {"c", {"--vcf", "x.vcf.gz"}},  // --gl GT: the calls
    };
    for (const Run &r : runs) {
        std::vector<std::string> args = r.input;
        args.insert(args.end(), fit.begin(), fit.end());
        args.insert(args.end(), {"--out", r.out});
        RunResult t = run_tarnix(d, args);
        ASSERT_EQ(t.status, 0) << r.out << ": " << t.err;
    }
    // The same GLs (six digits in one file, 32-bit floats in the other)
    // make the same fit; PL, rounded to 0.1 phred, a close one.
    const std::vector<double> qb = numbers(d.read("b.2.Q")), pb = numbers(d.read("b.2.P"));
    EXPECT_LT(max_abs_diff(qb, numbers(d.read("g.2.Q"))), 1e-3);
    EXPECT_LT(max_abs_diff(pb, numbers(d.read("g.2.P"))), 1e-3);
    EXPECT_LT(max_abs_diff(qb, numbers(d.read("p.2.Q"))), 0.02);
    EXPECT_NE(d.read("p.2.log").find("min-ind"), std::string::npos);
    // The VCF's individuals are its samples; the calls' run reads GT.
    EXPECT_EQ(d.read("g.fam").substr(0, 10), "IND1 IND1 ");
    EXPECT_EQ(d.read("c.fam"), d.read("g.fam"));
    EXPECT_GT(max_abs_diff(qb, numbers(d.read("c.2.Q"))), 1e-3);
}

TEST(VcfGlRun, RefusesMisuseOfGl)
{
    TempDir d;
    d.write("gt.vcf",
            "##fileformat=VCFv4.2\n##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
            "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tx\ty\n1\t10\tr1\tA\tG\t.\t.\t.\tGT\t0/1\t1/1\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string want;
    } cases[] = {
        {{"--vcf", "gt.vcf", "--gl", "AD", "--K", "2"}, 2, "--gl: AD not in {GT,PL,GL}"},
        {{"--bfile", "b", "--gl", "PL", "--K", "2"}, 2, "--gl requires --vcf"},
        {{"--vcf", "gt.vcf", "--gl", "PL", "--K", "2", "--geno", "0.1"}, 2, "--geno filters hard calls"},
        {{"--vcf", "gt.vcf", "--K", "2", "--min-ind", "3"}, 2, "--min-ind applies to genotype likelihoods"},
        {{"--vcf", "gt.vcf", "--gl", "PL", "--K", "2"}, 1, "gt.vcf: the header defines no FORMAT/PL field"},
    };
    for (const Case &c : cases) {
        const RunResult r = run_tarnix(d, c.args);
        EXPECT_EQ(r.status, c.status) << c.want;
        EXPECT_NE(r.err.find(c.want), std::string::npos) << r.err;
    }
}
