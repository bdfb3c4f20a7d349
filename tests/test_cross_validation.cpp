// Cross-validation's pieces: the deviance of a masked genotype, the folds
// (a partition of the observed genotypes, even in size, fixed by the seed)
// and the masked copy of the store.
#include <cmath>

#include <gtest/gtest.h>

#include "cross_validation.h"
#include "engine_data.h"

using namespace tarnix;

TEST(CrossValidation, DevianceOfOneGenotype)
{
    struct Case {
        int g;
        double mu, want;
    } cases[] = {
        {0, 0.5, 2 * std::log(2 / 1.5)},
        {1, 1.0, 0.0},
        {1, 0.2, std::log(1 / 0.2) + std::log(1 / 1.8)},
        {2, 1.0, 2 * std::log(2.0)},
        {2, 2.0, 0.0},  // a perfect prediction costs nothing, even at the edge
        {0, 0.0, 0.0},
    };
    for (const Case &c : cases) EXPECT_NEAR(genotype_deviance(c.g, c.mu), c.want, 1e-11) << c.g << " " << c.mu;
    EXPECT_TRUE(std::isfinite(genotype_deviance(2, 0.0)));
}

TEST(CrossValidation, FoldsPartitionTheObservedGenotypesEvenly)
{
    SimSettings s;
    s.individuals = 203;  // not a multiple of 4: the last byte of a row is partly padding
    s.markers = 400;
    s.populations = 2;
    s.missing = 0.1;
    SimTruth truth;
    const GenotypeStore store = sim_store(s, &truth);
    const PackedGenotypes &g = store.genotypes;
    const int V = 5;
    int64_t observed = 0;
    for (size_t j = 0; j < g.n_markers(); j++)
        for (size_t i = 0; i < g.n_individuals(); i++) observed += g.get(j, i) != kMissing;
    int64_t total = 0;
    for (int v = 0; v < V; v++) {
        int64_t masked = 0;
        const PackedGenotypes m = mask_fold(g, 42, V, v, &masked);
        total += masked;
        EXPECT_NEAR(static_cast<double>(masked) / static_cast<double>(observed), 1.0 / V, 0.01) << "fold " << v;
        int64_t changed = 0;
        for (size_t j = 0; j < g.n_markers(); j++) {
            for (size_t i = 0; i < g.n_individuals(); i++) {
                const bool in_fold = g.get(j, i) != kMissing && cv_fold(42, j, i, V) == v;
                EXPECT_EQ(m.get(j, i), in_fold ? static_cast<uint8_t>(kMissing) : g.get(j, i));
                changed += in_fold;
            }
            // Padding stays zero, as every reader leaves it.
            if (g.n_individuals() % 4 != 0) {
                EXPECT_EQ(m.row(j)[g.bytes_per_marker() - 1] >> 6, 0);
            }
        }
        EXPECT_EQ(changed, masked);
    }
    EXPECT_EQ(total, observed);  // every observed genotype in exactly one fold
    // Another seed draws other folds: about 1 in V positions agree by chance.
    int64_t same = 0, n = 0;
    for (size_t j = 0; j < 100; j++)
        for (size_t i = 0; i < g.n_individuals(); i++, n++) same += cv_fold(42, j, i, V) == cv_fold(43, j, i, V);
    EXPECT_NEAR(static_cast<double>(same) / static_cast<double>(n), 1.0 / V, 0.02);
}

TEST(CrossValidation, FoldDevianceSumsTheFoldsGenotypes)
{
    SimSettings s;
    s.individuals = 30;
    s.markers = 50;
    s.populations = 2;
    s.missing = 0.05;
    SimTruth truth;
    const GenotypeStore store = sim_store(s, &truth);
    const std::vector<double> Q = truth_q(truth), P = truth_p(truth);
    const int V = 3;
    double all = 0;
    int64_t all_n = 0;
    for (int v = 0; v < V; v++) {
        double want = 0;
        int64_t want_n = 0;
        for (size_t j = 0; j < 50; j++)
            for (size_t i = 0; i < 30; i++) {
                const uint8_t code = store.genotypes.get(j, i);
                if (code == kMissing || cv_fold(7, j, i, V) != v) continue;
                const double mu = 2 * (Q[i * 2] * P[j * 2] + Q[i * 2 + 1] * P[j * 2 + 1]);
                want += genotype_deviance(second_allele_copies(code), mu);
                want_n++;
            }
        int64_t n = 0;
        const double got = fold_deviance(store.genotypes, 7, V, v, Q, P, 2, &n);
        EXPECT_EQ(n, want_n);
        EXPECT_NEAR(got, want, 1e-9 * want);
        all += got;
        all_n += n;
    }
    // The truth predicts its own data at about the binomial's entropy:
    // a mean deviance well above 0 and far below a coin's 2 ln 2.
    EXPECT_GT(all / static_cast<double>(all_n), 0.2);
    EXPECT_LT(all / static_cast<double>(all_n), 0.9);
}
