// The correlation of residuals (--eval), evalAdmix's statistic: equal to a
// plain loop that pairs each individual's residuals under the fitted P with
// the other's under P re-estimated without the first, centred on 0 on data
// simulated from the model at the true K, and clearly positive within a
// population that one K too few merges with another.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "engine_data.h"
#include "fit.h"
#include "residual_correlation.h"

using namespace tarnix;

namespace {

// The definition, written out: P(-i) by `steps` EM steps of P with Q fixed
// over every individual but i, started from P; c(i, l) the Pearson
// correlation, over markers observed in both, of i's residuals under P and
// l's under P(-i); the matrix the mean of c(i, l) and c(l, i).
std::vector<double> reference_corr(const PackedGenotypes &g, const std::vector<double> &q, const std::vector<double> &p,
                                   size_t K, int steps)
{
    const size_t I = g.n_individuals(), M = g.n_markers();
    auto clampf = [](double h) { return std::min(std::max(h, 1e-10), 1 - 1e-10); };
    auto residuals = [&](size_t l, const std::vector<double> &freq) {
        std::vector<double> r(M, std::nan(""));
        for (size_t j = 0; j < M; j++) {
            const int x = second_allele_copies(g.get(j, l));
            if (x < 0) continue;
            double e = 0;
            for (size_t k = 0; k < K; k++) e += q[l * K + k] * freq[j * K + k];
            r[j] = x - 2 * e;
        }
        return r;
    };
    std::vector<double> directed(I * I, std::nan(""));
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
        const std::vector<double> ri = residuals(i, p);
        for (size_t l = 0; l < I; l++) {
            if (l == i) continue;
            const std::vector<double> rl = residuals(l, pi);
            double n = 0, si = 0, sl = 0;
            for (size_t j = 0; j < M; j++)
                if (!std::isnan(ri[j]) && !std::isnan(rl[j])) n++, si += ri[j], sl += rl[j];
            const double mi = si / n, ml = sl / n;
            double cov = 0, vi = 0, vl = 0;
            for (size_t j = 0; j < M; j++)
                if (!std::isnan(ri[j]) && !std::isnan(rl[j])) {
                    cov += (ri[j] - mi) * (rl[j] - ml);
                    vi += (ri[j] - mi) * (ri[j] - mi);
                    vl += (rl[j] - ml) * (rl[j] - ml);
                }
            directed[i * I + l] = cov / std::sqrt(vi * vl);
        }
    }
    std::vector<double> c(I * I, std::nan(""));
    for (size_t i = 0; i < I; i++)
        for (size_t l = 0; l < I; l++)
            if (i != l) c[i * I + l] = (directed[i * I + l] + directed[l * I + i]) / 2;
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

double mean_over_pairs(const std::vector<double> &c, size_t I)
{
    double sum = 0, n = 0;
    for (size_t i = 0; i < I; i++)
        for (size_t l = 0; l < i; l++) sum += c[i * I + l], n += 1;
    return sum / n;
}

}  // namespace

TEST(ResidualCorrelation, EqualsTheDirectLeaveOneOutLoop)
{
    // Missing genotypes; no correction, one step and evalAdmix's five;
    // threads or none (each individual's row is one task, so the bytes do
    // not depend on them).
    SimSettings s;
    s.individuals = 30;
    s.markers = 300;
    s.populations = 3;
    s.fst = 0.1;
    s.alpha = 0.5;
    s.missing = 0.05;
    s.seed = 17;
    SimTruth truth;
    const GenotypeStore store = sim_store(s, &truth);
    FitOptions fo;
    fo.K = 3;
    fo.seed = 1;
    FitResult fitted;
    ASSERT_TRUE(fit(store, fo, nullptr, &fitted, nullptr).ok());
    ThreadPool pool(2);
    for (int steps : {0, 1, 5}) {
        const std::vector<double> want = reference_corr(store.genotypes, fitted.Q, fitted.P, 3, steps);
        std::vector<double> alone;
        ASSERT_TRUE(residual_correlation(store.genotypes, fitted.Q, fitted.P, 3, steps, nullptr, &alone).ok());
        ASSERT_EQ(alone.size(), want.size());
        for (size_t i = 0; i < 30; i++) EXPECT_TRUE(std::isnan(alone[i * 30 + i]));
        EXPECT_LT(max_difference(alone, want), 1e-9) << steps << " steps";
        std::vector<double> threaded;
        ASSERT_TRUE(residual_correlation(store.genotypes, fitted.Q, fitted.P, 3, steps, &pool, &threaded).ok());
        EXPECT_EQ(0, std::memcmp(alone.data(), threaded.data(), alone.size() * sizeof(double))) << steps << " steps";
    }

    std::vector<double> out;
    EXPECT_FALSE(residual_correlation(store.genotypes, fitted.Q,
                                      std::vector<double>(fitted.P.begin(), fitted.P.end() - 3), 3, 5, nullptr, &out)
                     .ok());
    EXPECT_FALSE(residual_correlation(store.genotypes, fitted.Q, fitted.P, 3, -1, nullptr, &out).ok());
}

TEST(ResidualCorrelation, CentredOnZeroAtTheTrueK)
{
    // Data drawn from the model and fitted at its K: residuals of two
    // individuals are independent, so the mean over all pairs is 0 up to
    // noise (of the order of 1/sqrt(I^2 M / 2) ~ 1e-4 here). Pairing both
    // residuals under one P, or each under P without itself, leaves about
    // -1/(I - 1) = -0.005.
    SimSettings s;
    s.individuals = 200;
    s.markers = 2000;
    s.populations = 3;
    s.fst = 0.1;
    s.alpha = 0.5;
    s.seed = 29;
    SimTruth truth;
    const GenotypeStore store = sim_store(s, &truth);
    FitOptions fo;
    fo.K = 3;
    fo.seed = 1;
    fo.threads = 2;
    FitResult fitted;
    ASSERT_TRUE(fit(store, fo, nullptr, &fitted, nullptr).ok());
    ThreadPool pool(2);
    std::vector<double> c;
    ASSERT_TRUE(residual_correlation(store.genotypes, fitted.Q, fitted.P, 3, 5, &pool, &c).ok());
    const double corrected = mean_over_pairs(c, 200);
    ASSERT_TRUE(residual_correlation(store.genotypes, fitted.Q, fitted.P, 3, 0, &pool, &c).ok());
    const double uncorrected = mean_over_pairs(c, 200);
    RecordProperty("mean_over_pairs_5_steps", std::to_string(corrected));
    RecordProperty("mean_over_pairs_0_steps", std::to_string(uncorrected));
    EXPECT_LT(std::fabs(corrected), 0.001);
    EXPECT_LT(uncorrected, -0.003);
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
        ASSERT_TRUE(residual_correlation(store.genotypes, r.Q, r.P, static_cast<size_t>(K), 5, &pool, &c).ok());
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
    for (double m : by_pop[0]) EXPECT_LT(std::fabs(m), 0.015) << "K=3";
    std::vector<double> two = by_pop[1];
    std::sort(two.begin(), two.end());
    EXPECT_GT(two[1], 0.05) << two[0] << " " << two[1] << " " << two[2];
    EXPECT_GT(two[2], 0.05);
    EXPECT_LT(std::fabs(two[0]), 0.015);
}
