// The correlation of residuals (--eval): equal to a plain loop that
// re-estimates P without each individual, near 0 within populations at the
// true K, and clearly positive within a population that one K too few
// merges with another.
#include <cmath>

#include <gtest/gtest.h>

#include "engine_data.h"
#include "fit.h"
#include "residual_correlation.h"

using namespace tarnix;

namespace {

// The definition, written out: `steps` EM steps of P with Q fixed over
// every individual but i, started from P; residuals of i's observed
// genotypes; Pearson's correlation over markers observed in both.
std::vector<double> reference_corr(const PackedGenotypes &g, const std::vector<double> &q, const std::vector<double> &p,
                                   size_t K, int steps)
{
    const size_t I = g.n_individuals(), M = g.n_markers();
    auto clampf = [](double h) { return std::min(std::max(h, 1e-10), 1 - 1e-10); };
    std::vector<std::vector<double>> r(I, std::vector<double>(M, 0.0));
    std::vector<std::vector<bool>> seen(I, std::vector<bool>(M, false));
    for (size_t i = 0; i < I; i++) {
        std::vector<double> pi = p;
        for (int s = 0; s < steps; s++) {
            std::vector<double> next = pi;
            for (size_t j = 0; j < M; j++)
                for (size_t k = 0; k < K; k++) {
                    double A = 0, B = 0;
                    for (size_t l = 0; l < I; l++) {
                        const int x = second_allele_copies(g.get(j, l));
                        if (l == i || x < 0) continue;
                        double h = 0;
                        for (size_t c = 0; c < K; c++) h += q[l * K + c] * pi[j * K + c];
                        h = clampf(h);
                        A += x * q[l * K + k] * pi[j * K + k] / h;
                        B += (2 - x) * q[l * K + k] * (1 - pi[j * K + k]) / (1 - h);
                    }
                    if (A + B > 0) next[j * K + k] = A / (A + B);
                }
            pi = next;
        }
        for (size_t j = 0; j < M; j++) {
            const int x = second_allele_copies(g.get(j, i));
            if (x < 0) continue;
            double e = 0;
            for (size_t k = 0; k < K; k++) e += q[i * K + k] * pi[j * K + k];
            r[i][j] = x - 2 * e;
            seen[i][j] = true;
        }
    }
    std::vector<double> c(I * I, std::nan(""));
    for (size_t i = 0; i < I; i++)
        for (size_t l = 0; l < I; l++) {
            if (i == l) continue;
            double n = 0, si = 0, sl = 0;
            for (size_t j = 0; j < M; j++)
                if (seen[i][j] && seen[l][j]) n++, si += r[i][j], sl += r[l][j];
            const double mi = si / n, ml = sl / n;
            double cov = 0, vi = 0, vl = 0;
            for (size_t j = 0; j < M; j++)
                if (seen[i][j] && seen[l][j]) {
                    cov += (r[i][j] - mi) * (r[l][j] - ml);
                    vi += (r[i][j] - mi) * (r[i][j] - mi);
                    vl += (r[l][j] - ml) * (r[l][j] - ml);
                }
            c[i * I + l] = cov / std::sqrt(vi * vl);
        }
    return c;
}

double max_difference(const std::vector<double> &a, const std::vector<double> &b)
{
    double worst = 0;
    for (size_t x = 0; x < a.size(); x++) {
        if (std::isnan(a[x]) || std::isnan(b[x])) {
            if (std::isnan(a[x]) != std::isnan(b[x])) return INFINITY;
            continue;
        }
        worst = std::max(worst, std::fabs(a[x] - b[x]));
    }
    return worst;
}

}  // namespace

TEST(ResidualCorrelation, EqualsThePlainLeaveOneOutLoop)
{
    // Missing genotypes, a block size's worth of markers and more (the
    // blocks and the sparse corrections for missing genotypes both count),
    // threads or none.
    SimSettings s;
    s.individuals = 36;
    s.markers = 700;
    s.populations = 3;
    s.fst = 0.1;
    s.alpha = 0.5;
    s.missing = 0.05;
    s.seed = 17;
    SimTruth truth;
    const GenotypeStore store = sim_store(s, &truth);
    const std::vector<double> q = truth_q(truth), p = truth_p(truth);
    const std::vector<double> want = reference_corr(store.genotypes, q, p, 3, 1);
    ThreadPool pool(2);
    for (ThreadPool *on : {static_cast<ThreadPool *>(nullptr), &pool}) {
        std::vector<double> got;
        ASSERT_TRUE(residual_correlation(store.genotypes, q, p, 3, on, &got).ok());
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < 36; i++) EXPECT_TRUE(std::isnan(got[i * 36 + i]));
        EXPECT_LT(max_difference(got, want), 1e-6);
    }
    // One EM step stands for evalAdmix's several: how far five steps move
    // the correlations at a fitted Q and P (as --eval uses them), recorded
    // with the test's results.
    FitOptions fo;
    fo.K = 3;
    fo.seed = 1;
    FitResult fitted;
    ASSERT_TRUE(fit(store, fo, nullptr, &fitted, nullptr).ok());
    const double five = max_difference(reference_corr(store.genotypes, fitted.Q, fitted.P, 3, 1),
                                       reference_corr(store.genotypes, fitted.Q, fitted.P, 3, 5));
    RecordProperty("max_difference_one_vs_five_em_steps", std::to_string(five));
    EXPECT_LT(five, 0.05);

    std::vector<double> out;
    EXPECT_FALSE(residual_correlation(store.genotypes, q, std::vector<double>(p.begin(), p.end() - 3), 3, nullptr, &out).ok());
}

TEST(ResidualCorrelation, NearZeroAtTheTrueKAndPositiveWithOneKTooFew)
{
    SimSettings s;
    s.individuals = 330;
    s.markers = 3000;
    s.populations = 3;
    s.unadmixed = 100;
    s.fst = 0.1;
    s.alpha = 0.5;
    s.missing = 0.01;
    s.seed = 23;
    SimTruth truth;
    const GenotypeStore store = sim_store(s, &truth);
    ThreadPool pool(2);
    std::vector<double> within(2);
    std::vector<std::vector<double>> by_pop(2);
    for (int K : {3, 2}) {
        FitOptions fo;
        fo.K = K;
        fo.seed = 1;
        fo.threads = 2;
        FitResult r;
        ASSERT_TRUE(fit(store, fo, nullptr, &r, nullptr).ok());
        std::vector<double> c;
        ASSERT_TRUE(residual_correlation(store.genotypes, r.Q, r.P, static_cast<size_t>(K), &pool, &c).ok());
        const size_t I = store.individuals.size();
        std::vector<double> sum(3, 0.0), n(3, 0.0);
        for (size_t i = 0; i < I; i++)
            for (size_t l = 0; l < i; l++)
                if (truth.pop[i] >= 0 && truth.pop[i] == truth.pop[l]) {
                    sum[static_cast<size_t>(truth.pop[i])] += c[i * I + l];
                    n[static_cast<size_t>(truth.pop[i])] += 1;
                }
        for (size_t k = 0; k < 3; k++) by_pop[K == 3 ? 0 : 1].push_back(sum[k] / n[k]);
    }
    // True K: every population's mean within-population correlation is
    // near 0. K = 2 merges two populations into one component: each of
    // those two shows its own drift as shared residual.
    // (Each member's residual is still measured against frequencies that
    // its group's other members shaped, a bias of about -1/n for n
    // members; at 100 a population it stays under 0.015.)
    for (double m : by_pop[0]) EXPECT_LT(std::fabs(m), 0.015) << "K=3";
    std::vector<double> two = by_pop[1];
    std::sort(two.begin(), two.end());
    EXPECT_GT(two[1], 0.05) << two[0] << " " << two[1] << " " << two[2];
    EXPECT_GT(two[2], 0.05);
    EXPECT_LT(std::fabs(two[0]), 0.015);
}
