// Matching components across runs and K: the assignment is optimal, a
// permuted run comes back in the reference's order, modes split runs that
// disagree, and K chaining keeps each component's colour.
#include <algorithm>
#include <cmath>
#include <numeric>

#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include "cluster_alignment.h"
#include "hungarian.h"
#include "simulate.h"

using namespace tarnix;

namespace {

// The truth Q of a simulated data set as an individuals x K matrix.
AncestryMatrix sim_q(int64_t individuals, int32_t K, uint64_t seed, double alpha = 0.5)
{
    SimSettings s;
    s.individuals = individuals;
    s.markers = 1;
    s.populations = K;
    s.alpha = alpha;
    s.seed = seed;
    gsl_rng *r = sim_rng(s);
    const SimTruth t = draw_truth(s, r);
    gsl_rng_free(r);
    AncestryMatrix q(static_cast<size_t>(individuals), static_cast<size_t>(K));
    for (int64_t i = 0; i < individuals; i++)
        for (int32_t k = 0; k < K; k++) q.at(static_cast<size_t>(i), static_cast<size_t>(k)) = t.q(k, i);
    return q;
}

// q with each row moved a little towards a random point, staying on the simplex.
AncestryMatrix jitter(const AncestryMatrix &q, uint64_t seed, double amount)
{
    const AncestryMatrix other = sim_q(static_cast<int64_t>(q.individuals), static_cast<int32_t>(q.components), seed);
    AncestryMatrix out = q;
    for (size_t x = 0; x < out.values.size(); x++) out.values[x] = (1 - amount) * q.values[x] + amount * other.values[x];
    return out;
}

double brute_force_min(const std::vector<double> &cost, size_t rows, size_t cols)
{
    std::vector<size_t> perm(cols);
    std::iota(perm.begin(), perm.end(), 0);
    double best = 1e300;
    do {
        double sum = 0;
        for (size_t r = 0; r < rows; r++) sum += cost[r * cols + perm[r]];
        best = std::min(best, sum);
    } while (std::next_permutation(perm.begin(), perm.end()));
    return best;
}

}  // namespace

TEST(Hungarian, MatchesExhaustiveSearch)
{
    SimSettings s;
    s.seed = 7;
    gsl_rng *r = sim_rng(s);
    const std::vector<std::pair<size_t, size_t>> shapes = {{1, 1}, {2, 2}, {3, 3}, {5, 5}, {7, 7}, {2, 5}, {4, 6}, {6, 7}};
    for (const auto &[rows, cols] : shapes)
        for (int trial = 0; trial < 20; trial++) {
            std::vector<double> cost(rows * cols);
            // Small integer costs make ties, which a wrong augmenting step trips on.
            for (double &c : cost) c = trial % 2 ? gsl_rng_uniform(r) : static_cast<double>(gsl_rng_uniform_int(r, 4));
            const std::vector<size_t> a = min_cost_assignment(cost, rows, cols);
            ASSERT_EQ(a.size(), rows);
            std::vector<size_t> sorted = a;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << rows << "x" << cols;
            double sum = 0;
            for (size_t x = 0; x < rows; x++) {
                ASSERT_LT(a[x], cols);
                sum += cost[x * cols + a[x]];
            }
            EXPECT_NEAR(sum, brute_force_min(cost, rows, cols), 1e-12) << rows << "x" << cols << " trial " << trial;
        }
    gsl_rng_free(r);
}

TEST(ClusterAlignment, PermutedColumnsAreRestored)
{
    for (int32_t K : {2, 3, 4, 6}) {
        const AncestryMatrix truth = sim_q(200, K, 11 + static_cast<uint64_t>(K));
        std::vector<size_t> perm(static_cast<size_t>(K));
        std::iota(perm.begin(), perm.end(), 0);
        int tried = 0;
        // Every permutation for small K, a spread of them for K = 6.
        do {
            if (K == 6 && tried++ % 37 != 0) continue;
            const AncestryMatrix run = jitter(reorder_columns(truth, perm), 99, 0.05);
            const std::vector<size_t> order = match_columns(truth, run);
            for (size_t c = 0; c < order.size(); c++) EXPECT_EQ(perm[order[c]], c) << "K=" << K;
            const AncestryMatrix back = reorder_columns(run, order);
            EXPECT_GT(gprime_similarity(truth, back), 0.95);
            EXPECT_LT(gprime_similarity(truth, run), gprime_similarity(truth, back) + 1e-12);
        } while (std::next_permutation(perm.begin(), perm.end()));
    }
}

TEST(ClusterAlignment, GPrimeEndpointsAndValue)
{
    AncestryMatrix a(2, 2), b(2, 2);
    a.values = {1, 0, 0, 1};
    b.values = {0, 1, 1, 0};
    EXPECT_DOUBLE_EQ(gprime_similarity(a, a), 1.0);
    EXPECT_NEAR(gprime_similarity(a, b), 0.0, 1e-15);  // each row as far as the simplex allows
    AncestryMatrix c(2, 2);
    c.values = {0.5, 0.5, 0, 1};
    // ||a - c||_F = sqrt(0.5), sqrt(2 I) = 2.
    EXPECT_NEAR(gprime_similarity(a, c), 1.0 - std::sqrt(0.5) / 2.0, 1e-15);
}

TEST(ClusterAlignment, RepeatsFormModesAroundTheBestRun)
{
    const AncestryMatrix truth = sim_q(300, 3, 5);
    const AncestryMatrix other = sim_q(300, 3, 6);  // a different solution
    const std::vector<AncestryMatrix> runs = {
        reorder_columns(jitter(truth, 1, 0.002), {2, 0, 1}),
        jitter(other, 2, 0.002),
        truth,
        reorder_columns(jitter(truth, 3, 0.002), {1, 0, 2}),
        reorder_columns(jitter(other, 4, 0.002), {0, 2, 1}),
    };
    const size_t best = 2;
    const RepeatAlignment al = align_repeats(runs, best, 0.97);
    EXPECT_EQ(al.modes, 2u);
    EXPECT_EQ(al.mode, (std::vector<size_t>{0, 1, 0, 0, 1}));
    EXPECT_DOUBLE_EQ(al.similarity[best], 1.0);
    EXPECT_EQ(al.orders[0], (std::vector<size_t>{1, 2, 0}));
    EXPECT_EQ(al.orders[3], (std::vector<size_t>{1, 0, 2}));
    for (size_t r : {0, 3}) EXPECT_GT(al.similarity[r], 0.99);
    EXPECT_LT(al.similarity[1], 0.97);
    // A threshold no pair reaches leaves every run alone.
    EXPECT_EQ(align_repeats(runs, best, 1.5).modes, runs.size());
}

TEST(ClusterAlignment, ChainingKeepsComponentsAcrossK)
{
    // K = 2 is K = 4's truth with components 0+1 and 2+3 merged; K = 3 merges
    // 2+3 only. Each larger K arrives in a scrambled order.
    const AncestryMatrix q4 = sim_q(400, 4, 21, 0.3);
    AncestryMatrix q2(400, 2), q3(400, 3);
    for (size_t i = 0; i < 400; i++) {
        q2.at(i, 0) = q4.at(i, 0) + q4.at(i, 1);
        q2.at(i, 1) = q4.at(i, 2) + q4.at(i, 3);
        q3.at(i, 0) = q4.at(i, 0);
        q3.at(i, 1) = q4.at(i, 1);
        q3.at(i, 2) = q4.at(i, 2) + q4.at(i, 3);
    }
    const std::vector<AncestryMatrix> by_k = {q2, reorder_columns(q3, {2, 0, 1}), reorder_columns(q4, {3, 1, 2, 0})};
    const auto orders = chain_across_k(by_k);
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[0], (std::vector<size_t>{0, 1}));
    const AncestryMatrix a3 = reorder_columns(by_k[1], orders[1]);
    const AncestryMatrix a4 = reorder_columns(by_k[2], orders[2]);
    // K = 3 keeps the merged 2+3 component in K = 2's colour 1; the split
    // parts of K = 2's colour 0 take colour 0 and the new colour 2.
    for (size_t i = 0; i < 400; i++) {
        EXPECT_EQ(a3.at(i, 1), q3.at(i, 2));
        EXPECT_EQ(a3.at(i, 0) + a3.at(i, 2), q3.at(i, 0) + q3.at(i, 1));
    }
    // K = 4 keeps K = 3's single components in their colours 0 and 2 and
    // splits colour 1 into colour 1 and the new colour 3.
    for (size_t i = 0; i < 400; i++) {
        EXPECT_EQ(a4.at(i, 0), a3.at(i, 0));
        EXPECT_EQ(a4.at(i, 2), a3.at(i, 2));
        EXPECT_NEAR(a4.at(i, 1) + a4.at(i, 3), a3.at(i, 1), 1e-12);
    }
}
