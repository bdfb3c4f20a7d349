// tarnix-sim: the model's draws against their distributions, the files
// against tarnix's readers, reproducibility and the command line.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "simulate.h"
#include "tarnixSNP.h"

namespace {

// A standardised sum of independent Bernoulli deviations w (x - f), with
// what is needed for the exact variance of its square: under the model
// E[z^2] = 1 and Var[z^2] = mu4 / s2^2 - 1.
struct BernoulliSum {
    // t is the weighted sum of deviations and s2 its variance. s4 sums the squared variances of
    // the single terms and m4 their fourth central moments; var_z2() needs both.
    double t = 0, s2 = 0, s4 = 0, m4 = 0;
    // Adds one allele copy: x is 1 or 0, f the probability of 1 and w the weight. The weight must
    // not depend on x, or t would no longer have mean 0.
    void add(double x, double f, double w)
    {
        double v = f * (1.0 - f), w2 = w * w, w4 = w2 * w2;
        t += w * (x - f);
        s2 += w2 * v;
        s4 += w4 * v * v;
        // The fourth central moment of a Bernoulli variable is v (1 - 3v), where v = f (1 - f).
        // For f = 0.5, v is 0.25 and the moment 0.0625.
        m4 += w4 * v * (1.0 - 3.0 * v);
    }
    // Divides by s2, so callers must first rule out s2 == 0, as expect_chi_square does.
    double z2() const { return t * t / s2; }
    // For independent terms E[t^4] = m4 + 3 (s2^2 - s4); dividing by s2^2 gives E[z^4], and
    // subtracting E[z^2]^2 = 1 leaves the variance. Two copies with f = 0.5 and w = 1 have s2 =
    // 0.5 and s4 = m4 = 0.125, hence 0.5 / 0.25 - 1 = 1. That agrees with z^2 being 0 or 2 with
    // equal chance.
    double var_z2() const { return (m4 + 3.0 * (s2 * s2 - s4)) / (s2 * s2) - 1.0; }
};

// Sum of the groups' z^2 must match its expectation (the number of groups)
// within six of its exact standard deviations.
void expect_chi_square(const std::vector<BernoulliSum> &groups, const char *what)
{
    // The variances may be added because the groups are independent given the true Q and P. The
    // exact variance matters where f is near 0 or 1, since z^2 then spreads differently from a
    // chi-square variable.
    double S = 0, V = 0, n = 0;
    for (const BernoulliSum &g : groups) {
        // Such a group would give 0 / 0 in z2(), and it is left out of n as well, so the expected
        // total counts just the groups that contributed.
        if (g.s2 == 0) {  // every copy certain: nothing may deviate
            EXPECT_EQ(g.t, 0.0) << what;
            continue;
        }
        S += g.z2();
        V += g.var_z2();
        n += 1;
    }
    EXPECT_NEAR(S, n, 6.0 * std::sqrt(V)) << what << ": sum of z^2 over " << n << " groups";
}

// Observed count of a binomial(n, p) outcome within five standard errors.
void expect_binomial(double count, double n, double p, const char *what)
{
    // With n = 1000000 and p = 0.05 the standard error is about 218, so a count within about 1090
    // of 50000 passes. The added 1e-9 keeps the tolerance above zero when p is 0 or 1.
    double se = std::sqrt(n * p * (1.0 - p));
    EXPECT_NEAR(count, n * p, 5.0 * se + 1e-9) << what;
}

// A sample mean within six of its estimated standard errors of `mu`.
void expect_mean(const std::vector<double> &x, double mu, const char *what)
{
    // Needs at least two values, because the variance estimate divides by n - 1. The values are
    // treated as independent when the standard error is formed.
    double n = static_cast<double>(x.size()), sum = 0, sq = 0;
    for (double v : x) sum += v;
    double mean = sum / n;
    for (double v : x) sq += (v - mean) * (v - mean);
    double se = std::sqrt(sq / (n - 1) / n);
    EXPECT_NEAR(mean, mu, 6.0 * se) << what;
}

std::vector<std::string> split_lines(const std::string &s)
{
    // getline drops the line feed and gives no extra empty line after a final one. A file with and
    // one without the last line feed therefore split alike, and a test that cares has to look at
    // the raw text.
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The genotype code tarnix stores for a pair of allele characters.
int code_of(char a, char b)
{
    // Sorting the pair makes the code independent of allele order: '2','1' becomes '1','2' and
    // yields 1. After it a missing copy, '0', can only be first unless both are missing, which is
    // what the next two lines rely on.
    if (a > b) std::swap(a, b);
    if (a == '0') return b == '0' ? 9 : (b == '1' ? 3 : 4);
    return a == '1' ? (b == '1' ? 0 : 1) : 2;
}

SimSettings settings(int64_t I, int64_t M, int32_t K, double miss, double half, uint64_t seed)
{
    // Fields not set here, such as fst, alpha and unadmixed, keep the defaults of SimSettings
    // unless the caller changes them afterwards.
    SimSettings s;
    s.individuals = I;
    s.markers = M;
    s.populations = K;
    s.missing = miss;
    s.half_missing = half;
    s.seed = seed;
    return s;
}

}  // namespace

// The seed is fixed, so the sampling limits are not a source of random failures from run to run. A
// change in the order of the random draws gives new data, though, which is again judged by these
// limits.
TEST(SimModel, DrawsFollowTheModelWithinSamplingError)
{
    SimSettings s = settings(200, 5000, 3, 0.05, 0.03, 11);
    s.fst = 0.15;
    s.alpha = 0.5;
    s.unadmixed = 10;
    const SimData d = simulate(s);
    const SimTruth &t = d.truth;
    const int64_t I = s.individuals, M = s.markers, K = s.populations;
    // A genotype kept by the masking rules would no longer follow the plain missing rates, and the
    // binomial checks below would compare against the wrong probabilities.
    ASSERT_EQ(d.forced_genotypes, 0);  // these rates never need the rules

    // Each allele copy is "2" with f = sum_k Q[k][i] P[k][m], independently.
    // Per marker; and per individual against the contrast f - mean_k P,
    // which a copy drawn from the wrong Q column would shift.
    std::vector<BernoulliSum> marker(static_cast<size_t>(M)), indiv(static_cast<size_t>(I));
    double both = 0, half = 0, first_lost = 0;
    for (int64_t i = 0; i < I; i++) {
        const std::vector<char> &row = d.rows[static_cast<size_t>(i)];
        for (int64_t m = 0; m < M; m++) {
            double f = 0, fbar = 0;
            for (int32_t k = 0; k < K; k++) f += t.q(k, i) * t.p(k, m);
            // The contrast gives opposite errors the same sign. If copies were drawn with fbar =
            // 0.5 instead of f, a marker with f = 0.6 would shift t by 0.1 * (0.5 - 0.6) = -0.01,
            // and one with f = 0.4 by -0.1 * (0.5 - 0.4) = -0.01. With weight 1 the two shifts
            // would cancel.
            for (int32_t k = 0; k < K; k++) fbar += t.p(k, m) / static_cast<double>(K);
            char a = row[static_cast<size_t>(2 * m)], b = row[static_cast<size_t>(2 * m + 1)];
            both += a == '0' && b == '0';
            half += (a == '0') != (b == '0');
            first_lost += a == '0' && b != '0';
            for (char c : {a, b}) {
                // Copies are judged one by one, so a half-missing genotype still contributes the
                // copy that is left.
                if (c == '0') continue;
                double x = c == '2' ? 1.0 : 0.0;
                marker[static_cast<size_t>(m)].add(x, f, 1.0);
                indiv[static_cast<size_t>(i)].add(x, f, f - fbar);
            }
        }
    }
    expect_chi_square(marker, "allele 2 per marker");
    expect_chi_square(indiv, "allele 2 per individual");
    const double N = static_cast<double>(I * M);
    expect_binomial(both, N, s.missing, "genotypes missing");
    expect_binomial(half, N, s.half_missing, "genotypes half missing");
    // The number of trials is the observed count of half-missing genotypes, not N: given that one
    // copy is lost, either is equally likely to be the one.
    expect_binomial(first_lost, half, 0.5, "half missing: first copy lost");

    // Balding-Nichols: (P - p) / sqrt(p (1 - p)) has mean 0, variance F.
    std::vector<double> dev, dev2;
    for (int64_t m = 0; m < M; m++) {
        double p = t.ancestral[static_cast<size_t>(m)];
        // The bounds also keep p (1 - p) away from zero for the division below.
        ASSERT_TRUE(p >= 0.05 && p <= 0.95);
        for (int32_t k = 0; k < K; k++) {
            double r = (t.p(k, m) - p) / std::sqrt(p * (1.0 - p));
            dev.push_back(r);
            dev2.push_back(r * r);
        }
    }
    expect_mean(dev, 0.0, "P - p");
    // The mean of the squares estimates the variance because the mean of the deviations is 0; here
    // it should come out near fst = 0.15.
    expect_mean(dev2, s.fst, "(P - p)^2 / p(1-p)");

    // The first U * K individuals are unadmixed, U per population in order;
    // the others are Dirichlet(alpha): E[Q_k] = 1/K, E[Q_k^2] = (a+1)/(K(Ka+1)).
    std::vector<double> q, q2;
    for (int64_t i = 0; i < I; i++) {
        int32_t pop = t.pop[static_cast<size_t>(i)];
        double sum = 0;
        for (int32_t k = 0; k < K; k++) sum += t.q(k, i);
        EXPECT_NEAR(sum, 1.0, 1e-12);
        if (i < s.unadmixed * K) {
            // Integer division yields the block: with 10 per population, individual 12 belongs to
            // population 1. Its Q entries must be exactly 1 and 0, hence no tolerance below.
            ASSERT_EQ(pop, i / s.unadmixed);
            for (int32_t k = 0; k < K; k++) EXPECT_EQ(t.q(k, i), k == pop ? 1.0 : 0.0);
            continue;
        }
        // -1 marks an admixed individual, one that has no single population.
        ASSERT_EQ(pop, -1);
        for (int32_t k = 0; k < K; k++) {
            q.push_back(t.q(k, i));
            q2.push_back(t.q(k, i) * t.q(k, i));
        }
    }
    const double a = s.alpha, Kd = static_cast<double>(K);
    expect_mean(q, 1.0 / Kd, "Q");
    // With alpha = 0.5 and K = 3 the expected square is 1.5 / (3 * 2.5) = 0.2. Equal shares of 1/3
    // would give 0.111, so this check responds to how uneven the draws are.
    expect_mean(q2, (a + 1.0) / (Kd * (Kd * a + 1.0)), "Q^2");
}

// Every row and marker keeps the non-missing alleles tarnix demands, also
// when the rates would take them away; the rules act only then.
TEST(SimModel, MaskingKeepsEveryRowAndMarkerReadable)
{
    // The minimum is 10 non-missing alleles, or fewer if a row has under 10 markers or a marker
    // under 10 individuals. In the 50 by 8 case the rates leave about 50 * 0.05 = 2.5 alleles per
    // marker, so some have to be kept by force.
    struct Case {
        int64_t I, M;
        double miss, half;
        bool forced;  // whether the rates must be overruled somewhere
    } cases[] = {
        {60, 400, 0.2, 0.2, false},   // ordinary rates: no rule needed
        {3, 4, 0.9, 0.0, true},       // tiny: rows need 4 alleles, markers 3
        {50, 8, 0.95, 0.05, true},    // markers short of 10 alleles
        {12, 30, 1.0, 0.0, true},     // everything missing asked for
        {1, 1, 0.0, 1.0, false},      // one half genotype is enough for both
        {25, 25, 0.0, 1.0, false},    // all half missing: one allele each suffices
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("I=" + std::to_string(c.I) + " M=" + std::to_string(c.M) + " missing=" + std::to_string(c.miss) +
                     " half=" + std::to_string(c.half));
        SimSettings s = settings(c.I, c.M, 2, c.miss, c.half, 5);
        const SimData d = simulate(s);
        // Marker counts build up over all rows and can be checked only after the row loop, whereas
        // a row's count is complete at the end of its own pass.
        std::vector<int64_t> col(static_cast<size_t>(c.M), 0);
        for (const std::vector<char> &row : d.rows) {
            int64_t n = 0;
            for (int64_t m = 0; m < c.M; m++)
                for (int64_t j = 0; j < 2; j++)
                    if (row[static_cast<size_t>(2 * m + j)] != '0') {
                        // Counts alleles, not genotypes: a complete genotype adds 2 and a
                        // half-missing one adds 1.
                        n++;
                        col[static_cast<size_t>(m)]++;
                    }
            EXPECT_GE(n, std::min<int64_t>(c.M, 10));
        }
        for (int64_t m = 0; m < c.M; m++) EXPECT_GE(col[static_cast<size_t>(m)], std::min<int64_t>(c.I, 10));
        // Checked in both directions, so a rule that acts although the rates leave enough alleles
        // fails here too.
        EXPECT_EQ(d.forced_genotypes > 0, c.forced);
    }
}

// Splits a genotype line into fields, requiring single spaces and a final
// line feed; fails the test otherwise.
static std::vector<std::string> ped_fields(const std::string &line)
{
    // Uses EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
    // can't be used in a function that returns one. Splitting goes on after a failure, and the
    // line must not be empty.
    std::vector<std::string> f;
    EXPECT_EQ(line.back(), '\n');
    std::string body = line.substr(0, line.size() - 1);
    size_t start = 0;
    for (size_t sp; (sp = body.find(' ', start)) != std::string::npos; start = sp + 1) {
        EXPECT_GT(sp, start) << "empty field";
        f.push_back(body.substr(start, sp - start));
    }
    // The last field has no space after it, so the loop leaves it over. A trailing space would
    // show up as an extra empty field, which the caller's field count catches.
    f.push_back(body.substr(start));
    return f;
}

TEST(SimFiles, StreamedFilesHoldTheInMemoryDataSet)
{
    TempDir dir;
    SimSettings s = settings(40, 300, 3, 0.1, 0.1, 21);
    s.unadmixed = 5;
    SimReport rep;
    // An empty string means success; on failure gtest prints the returned message.
    ASSERT_EQ(write_dataset(s, dir.file("d"), &rep), "");
    // Draws the data a second time from the same settings, so the comparison holds only while both
    // paths use the random numbers identically.
    const SimData d = simulate(s);
    EXPECT_EQ(rep.forced_genotypes, d.forced_genotypes);
    // The exact list also shows that no other file is left in the directory. Capitals sort before
    // small letters, hence P and Q come first.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"d.P.true", "d.Q.true", "d.indiv", "d.params", "d.ped"}));

    std::string ped = dir.read("d.ped");
    ASSERT_EQ(ped.back(), '\n');
    std::vector<std::string> lines = split_lines(ped);
    ASSERT_EQ(lines.size(), 40u);
    for (size_t i = 0; i < lines.size(); i++) {
        std::vector<std::string> f = ped_fields(lines[i] + "\n");
        // Six leading columns, then two allele columns for each of the 300 markers: 606 fields.
        ASSERT_EQ(f.size(), 6u + 2u * 300u);
        EXPECT_EQ(f[0], "FAM" + std::to_string(i + 1));
        EXPECT_EQ(f[1], "IND" + std::to_string(i + 1));
        for (size_t j = 0; j < 600; j++) {
            ASSERT_EQ(f[6 + j].size(), 1u);
            EXPECT_EQ(f[6 + j][0], d.rows[i][j]) << "individual " << i << " allele " << j;
        }
    }

    std::vector<std::string> indiv = split_lines(dir.read("d.indiv"));
    ASSERT_EQ(indiv.size(), 40u);
    for (size_t i = 0; i < indiv.size(); i++) {
        std::string ids = "FAM" + std::to_string(i + 1) + " IND" + std::to_string(i + 1) + " ";
        int32_t pop = d.truth.pop[i];
        // The file numbers populations from 1 while truth.pop counts from 0. Index 7 is in
        // population 1 and reads "FAM8 IND8 2"; index 15 is admixed and its line ends with the
        // space after the second identifier.
        EXPECT_EQ(indiv[i], pop >= 0 ? ids + std::to_string(pop + 1) : ids);
    }

    // The true matrices, one line per individual (marker), K values each.
    auto check_matrix = [&](const std::string &name, int64_t rows, auto at) {
        std::vector<std::string> ls = split_lines(dir.read(name));
        ASSERT_EQ(static_cast<int64_t>(ls.size()), rows) << name;
        for (int64_t r = 0; r < rows; r++) {
            std::istringstream in(ls[static_cast<size_t>(r)]);
            double v;
            for (int32_t k = 0; k < 3; k++) {
                ASSERT_TRUE(in >> v) << name << " line " << r;
                // The values have passed through decimal text, so they are compared with a
                // tolerance instead of bit by bit.
                EXPECT_NEAR(v, at(k, r), 1e-8) << name << " line " << r;
            }
            // A further read must fail, which catches a line with too many columns or with the
            // matrix written the wrong way round.
            EXPECT_FALSE(in >> v) << name << " line " << r << " has more than K values";
        }
    };
    check_matrix("d.Q.true", 40, [&](int32_t k, int64_t i) { return d.truth.q(k, i); });
    check_matrix("d.P.true", 300, [&](int32_t k, int64_t m) { return d.truth.p(k, m); });

    // GenotypeFile is the bare name although the prefix included a directory, so the parameter
    // file is meant to be used from the directory that holds the data.
    EXPECT_EQ(dir.read("d.params"), "MaxIter = 1000\nK = 3\nM = 300\nI = 40\nNout = 10\nstep = 100\n"
                                    "GenotypeFile = d.ped\nIndividualFile = NONE\nprintP = 1\nSeed = 21\n");
}

TEST(SimFiles, ParameterFileNamesTheGenotypeFileAsTarnixReadsIt)
{
    SimSettings s;
    // White space at either end would be trimmed (or kept) unquoted.
    EXPECT_NE(params_text(s, " a b.ped").find("\nGenotypeFile = \" a b.ped\"\n"), std::string::npos);
    // A space inside the name needs no quotes; only the name with a space at its end is quoted
    // above.
    EXPECT_NE(params_text(s, "a b.ped").find("\nGenotypeFile = a b.ped\n"), std::string::npos);
    EXPECT_EQ(ped_basename("out/run 1/demo"), "demo.ped");
    // A double quote or a line feed in the name is refused, which shows as a non-empty problem
    // text.
    EXPECT_NE(params_name_problem("a\"b.ped"), "");
    EXPECT_NE(params_name_problem("a\nb.ped"), "");
    // "GenotypeFile = " takes 15 characters, the name 235 + 4 = 239 and the line feed 1, which
    // makes 255. One more x is refused on the next line.
    EXPECT_EQ(params_name_problem(std::string(235, 'x') + ".ped"), "");  // 255 with key and line feed
    EXPECT_NE(params_name_problem(std::string(236, 'x') + ".ped"), "");
}

TEST(SimFiles, SameSeedSameBytesOtherSeedOtherData)
{
    TempDir a, b, c;
    const std::vector<std::string> args = {"--individuals", "30", "--markers", "200", "--unadmixed", "3",
                                           "--missing", "0.05", "--half-missing", "0.02", "--out", "x"};
    std::vector<std::string> other = args;
    other.insert(other.end(), {"--seed", "2"});
    ASSERT_EQ(run_sim(a, args).status, 0);
    ASSERT_EQ(run_sim(b, args).status, 0);
    ASSERT_EQ(run_sim(c, other).status, 0);
    for (const char *suffix : SIM_SUFFIXES) {
        std::string name = std::string("x") + suffix;
        EXPECT_EQ(a.read(name), b.read(name)) << name;
        // The .indiv file holds identifiers and fixed population numbers, with nothing random in
        // it. The .params file contains the seed itself, so a difference there would say nothing
        // about the draws.
        if (std::string(suffix) != ".indiv" && std::string(suffix) != ".params") {
            EXPECT_NE(a.read(name), c.read(name)) << name;
        }
    }
    // The command writes what the library draws.
    SimSettings s = settings(30, 200, 3, 0.05, 0.02, 1);
    s.unadmixed = 3;
    TempDir d;
    ASSERT_EQ(write_dataset(s, d.file("x"), nullptr), "");
    for (const char *suffix : SIM_SUFFIXES) EXPECT_EQ(a.read(std::string("x") + suffix), d.read(std::string("x") + suffix));
}

// The files pass tarnix's own genotype reader, allele check and individual
// file reader, with the codes the alleles stand for.
TEST(SimReader, TarnixReadsTheFiles)
{
    TempDir dir;
    SimSettings s = settings(30, 500, 3, 0.3, 0.2, 9);
    s.unadmixed = 4;
    ASSERT_EQ(write_dataset(s, dir.file("r"), nullptr), "");
    const SimData d = simulate(s);
    const int64_t I = s.individuals, M = s.markers;

    // The reader fills in these strings; they are needed until LoadIndiInfo has run and are
    // released by freeids at the end.
    std::vector<char *> ids(static_cast<size_t>(I));
    int32_t mismatch = 0;
    genomat G = loadaffy_flat(dir.file("r.ped").c_str(), ids.data(), I, M, &mismatch);
    ASSERT_EQ(mismatch, 0);
    ASSERT_NE(G, nullptr);
    for (int64_t i = 0; i < I; i++) {
        EXPECT_STREQ(ids[static_cast<size_t>(i)], ("FAM" + std::to_string(i + 1) + " IND" + std::to_string(i + 1) + " ").c_str());
        const std::vector<char> &row = d.rows[static_cast<size_t>(i)];
        for (int64_t m = 0; m < M; m++)
            ASSERT_EQ(G[i][m], code_of(row[static_cast<size_t>(2 * m)], row[static_cast<size_t>(2 * m + 1)]))
                << "individual " << i << " marker " << m;
    }
    // EXPECT_EXIT runs its block in a child process. If countAlleles ended the process over the
    // data, this would be a test failure rather than the end of the whole test program; exit(0) is
    // reached only when it returns. Counts written in the child do not come back here.
    std::vector<int32_t> indcount(static_cast<size_t>(I)), markcount(static_cast<size_t>(M));
    EXPECT_EXIT(
        {
            countAlleles(G, indcount.data(), markcount.data(), I, M);
            exit(0);
        },
        testing::ExitedWithCode(0), "");

    // -7 is neither a population index nor the -1 of an admixed individual, so an entry the loader
    // leaves untouched makes the comparison fail.
    std::vector<int32_t> pure(static_cast<size_t>(I), -7);
    LoadIndiInfo(dir.file("r.indiv").c_str(), pure.data(), ids.data(), s.populations, I);
    EXPECT_EQ(pure, d.truth.pop);

    freeaffy_flat(G);
    freeids(ids.data(), I);
}

TEST(SimCli, RejectsBadArgumentsWithoutWritingFiles)
{
    // The message is searched for as a part of the error output. The cases separate text that does
    // not parse ("abc", "1.5", "inf") from numbers outside the range, and 2147483648 and
    // 4294967296 lie one above the largest signed and unsigned 32-bit values.
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--individuals", "abc"}, "--individuals: 'abc' is not a whole number"},
        {{"--individuals", "0"}, "--individuals must be between 1"},
        {{"--individuals", "2147483648"}, "--individuals must be between 1"},
        {{"--markers", "-5"}, "--markers must be between 1"},
        {{"--markers", "1.5"}, "--markers: '1.5' is not a whole number"},
        {{"--markers", " 5"}, "is not a whole number"},
        {{"--populations", "0"}, "--populations must be between 1"},
        {{"--fst", "0"}, "--fst must lie strictly between 0 and 1"},
        {{"--fst", "1"}, "--fst must lie strictly between 0 and 1"},
        {{"--fst", "0.1x"}, "--fst: '0.1x' is not a number"},
        {{"--alpha", "0"}, "--alpha must be a positive number"},
        {{"--alpha", "inf"}, "--alpha: 'inf' is not a number"},
        {{"--alpha", "nan"}, "--alpha: 'nan' is not a number"},
        {{"--unadmixed", "-1"}, "--unadmixed must not be negative"},
        {{"--individuals", "10", "--populations", "3", "--unadmixed", "4"}, "--unadmixed times --populations"},
        {{"--missing", "1.5"}, "--missing must lie between 0 and 1"},
        {{"--half-missing", "-0.1"}, "--half-missing must lie between 0 and 1"},
        {{"--missing", "0.6", "--half-missing", "0.5"}, "--missing plus --half-missing must not exceed 1"},
        {{"--seed", "-1"}, "--seed must be between 0 and 4294967295"},
        {{"--seed", "4294967296"}, "--seed must be between 0 and 4294967295"},
        {{"--seed"}, "--seed needs a value"},
        {{"--depth", "-1", "--gl-out", "vcf"}, "--depth must be a number of at least 0"},
        {{"--depth", "2"}, "--depth and --depth-sd need --gl-out"},
        {{"--gl-out", "vcf"}, "--gl-out needs a --depth above 0"},
        {{"--gl-out", "bam", "--depth", "2"}, "--gl-out: 'bam' is not beagle, vcf or beagle,vcf"},
        {{"--error", "0.75", "--depth", "2", "--gl-out", "vcf"}, "--error must lie strictly between 0 and 0.75"},
        {{"--error", "0", "--depth", "2", "--gl-out", "vcf"}, "--error must lie strictly between 0 and 0.75"},
        {{"--depth-sd", "-1", "--depth", "2", "--gl-out", "vcf"}, "--depth-sd must be a number of at least 0"},
        {{"--depth", "2", "--gl-out", "beagle", "--missing", "0.1"}, "cannot be combined with --gl-out"},
        {{"--depth", "2", "--gl-out", "vcf", "--out", "nodir/x"}, "cannot create nodir/x.ped"},
        {{"--colour", "red"}, "unknown option --colour"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"--out", "nodir/x"}, "cannot create nodir/x.ped"},
        {{"--out", "sub/"}, "--out must name a file prefix"},
        {{"--out", "a\"b"}, "double quote"},
        {{"--populations", "2147483647", "--markers", "2147483647"}, "not enough memory"},
    };
    for (const Case &c : cases) {
        // A new directory for each case, so that the empty listing at the end speaks for this run
        // alone.
        TempDir dir;
        std::string shown;
        for (const std::string &a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        RunResult r = run_sim(dir, c.args);
        // A crash does not count as a rejection: the program has to end by itself with status 1,
        // even when memory runs out.
        EXPECT_FALSE(r.signaled);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(dir.list().empty());
    }
}

TEST(SimCli, HelpWarningAndCleanupAfterAFailedCreate)
{
    TempDir dir;
    RunResult h = run_sim(dir, {"--help"});
    EXPECT_EQ(h.status, 0);
    for (const char *opt : {"--individuals", "--markers", "--populations", "--fst", "--alpha", "--unadmixed",
                            "--missing", "--half-missing", "--seed", "--out", "--depth", "--depth-sd", "--error", "--gl-out"})
        EXPECT_NE(h.out.find(opt), std::string::npos) << opt;

    // Rates that leave too little: files written, and the user told so.
    RunResult w = run_sim(dir, {"--individuals", "8", "--markers", "6", "--missing", "0.97", "--out", "w"});
    EXPECT_EQ(w.status, 0);
    EXPECT_NE(w.err.find("warning"), std::string::npos) << w.err;
    EXPECT_TRUE(dir.exists("w.ped"));
    RunResult ok = run_sim(dir, {"--missing", "0.01", "--out", "ok"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, "");

    // A file that cannot be created leaves none of the others behind.
    TempDir d2;
    // A directory in the place of an output file makes creating that file fail whatever the user's
    // permissions, so the test works for root as well.
    ASSERT_EQ(mkdir(d2.file("y.Q.true").c_str(), 0700), 0);
    RunResult f = run_sim(d2, {"--out", "y"});
    EXPECT_EQ(f.status, 1);
    EXPECT_NE(f.err.find("cannot create y.Q.true"), std::string::npos) << f.err;
    EXPECT_FALSE(d2.exists("y.ped"));
    EXPECT_FALSE(d2.exists("y.params"));
    EXPECT_FALSE(d2.exists("y.indiv"));
}

// The parameter file runs as written, unsupervised and, switched to the
// individual file, supervised with the unadmixed individuals held fixed.
TEST(SimReader, TarnixRunsTheParameterFile)
{
    TempDir dir;
    ASSERT_EQ(run_sim(dir, {"--individuals", "24", "--markers", "120", "--populations", "2", "--unadmixed", "3",
                            "--missing", "0.02", "--seed", "4", "--out", "e"})
                  .status,
              0);
    RunResult r = run_tarnix(dir, {"e.params"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(split_lines(dir.read("e_result.txt")).size(), 24u);

    TempDir sup;
    std::string params = dir.read("e.params");
    const std::string none = "IndividualFile = NONE\n";
    // The search must succeed: with npos as position, replace throws std::out_of_range, so a
    // changed default line in the parameter file stops the test here.
    params.replace(params.find(none), none.size(), "IndividualFile = e.indiv\n");
    // Only the three input files go into the second directory, so the result file read there
    // cannot be a leftover of the unsupervised run.
    sup.write("e.params", params);
    sup.write("e.ped", dir.read("e.ped"));
    sup.write("e.indiv", dir.read("e.indiv"));
    r = run_tarnix(sup, {"e.params"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> res = split_lines(sup.read("e_result.txt"));
    ASSERT_EQ(res.size(), 24u);
    // Individuals 1-3 are unadmixed in population 1, 4-6 in population 2.
    EXPECT_EQ(res[0], "FAM1 IND1 : 1 0 ");
    // Exact text is expected since these proportions are held fixed, not estimated. Index 5 is the
    // last unadmixed individual, so the two checks cover both ends of the fixed block.
    EXPECT_EQ(res[5], "FAM6 IND6 : 0 1 ");
}
