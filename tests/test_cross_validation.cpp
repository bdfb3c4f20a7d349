// Cross-validation's pieces: the deviance of a masked genotype, the folds
// (a partition of the observed genotypes, even in size, fixed by the seed)
// the masked copy of the store, and both taken over shards of the markers.
#include <cmath>
#include <utility>
#include <vector>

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
        const PackedGenotypes m = mask_fold(g, 0, 42, V, v, &masked);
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

namespace {
// Two populations, 5 % missing: every fold holds genotypes of each kind.
GenotypeStore two_population_store(int64_t individuals, int64_t markers, SimTruth *truth)
{
    SimSettings s;
    s.individuals = individuals;
    s.markers = markers;
    s.populations = 2;
    s.missing = 0.05;
    return sim_store(s, truth);
}
}  // namespace

TEST(CrossValidation, FoldDevianceSumsTheFoldsGenotypes)
{
    SimTruth truth;
    const GenotypeStore store = two_population_store(30, 50, &truth);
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
        const FoldDeviance fd = fold_deviance(store.genotypes, 0, 16, 7, V, v, Q, P, 2);
        const double got = fd.deviance.value();
        const int64_t n = fd.entries;
        EXPECT_TRUE(fd.finite);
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

// A process of a sharded run holds rows [first, first + count) of the data:
// it must mask and score exactly those genotypes the whole-data run does, and
// its exact sums must add up to the whole run's bits, not merely close.
TEST(CrossValidation, ShardsMaskAndScoreAsTheWholeData)
{
    SimTruth truth;
    const GenotypeStore store = two_population_store(37, 70, &truth);
    const std::vector<double> Q = truth_q(truth), P = truth_p(truth);
    const PackedGenotypes &g = store.genotypes;
    const size_t block = 16, row = g.bytes_per_marker();
    const int V = 4, v = 1;
    const FoldDeviance whole = fold_deviance(g, 0, block, 9, V, v, Q, P, 2);
    int64_t whole_masked = 0;
    const PackedGenotypes whole_mask = mask_fold(g, 0, 9, V, v, &whole_masked);
    // Shards on block boundaries, one of them empty, the last one short.
    const std::vector<std::pair<size_t, size_t>> shards = {{0, 32}, {32, 0}, {32, 16}, {48, 22}};
    ExactSum dev;
    int64_t entries = 0, masked = 0;
    for (const auto &[first, count] : shards) {
        std::vector<uint8_t> bytes(g.row(first), g.row(first) + count * row);
        const PackedGenotypes part(g.n_individuals(), count, std::move(bytes));
        const std::vector<double> p_part(P.begin() + static_cast<std::ptrdiff_t>(2 * first),
                                         P.begin() + static_cast<std::ptrdiff_t>(2 * (first + count)));
        const FoldDeviance fd = fold_deviance(part, first, block, 9, V, v, Q, p_part, 2);
        dev.add(fd.deviance);
        entries += fd.entries;
        int64_t m = 0;
        const PackedGenotypes mask = mask_fold(part, first, 9, V, v, &m);
        masked += m;
        for (size_t j = 0; j < count; j++)
            ASSERT_EQ(std::vector<uint8_t>(mask.row(j), mask.row(j) + row),
                      std::vector<uint8_t>(whole_mask.row(first + j), whole_mask.row(first + j) + row))
                << "marker " << first + j;
    }
    EXPECT_EQ(dev.raw(), whole.deviance.raw());
    EXPECT_EQ(entries, whole.entries);
    EXPECT_EQ(masked, whole_masked);
    EXPECT_GT(whole.entries, 0);
}

// The deviance runs on the fit's pool: its exact sum must be the same bits
// whichever worker took which block.
TEST(CrossValidation, DevianceIsTheSameBitsOnAnyPool)
{
    SimTruth truth;
    const GenotypeStore store = two_population_store(41, 130, &truth);
    const std::vector<double> Q = truth_q(truth), P = truth_p(truth);
    const FoldDeviance one = fold_deviance(store.genotypes, 0, 8, 3, 5, 2, Q, P, 2);
    for (int threads : {2, 4}) {
        ThreadPool pool(threads);
        const FoldDeviance fd = fold_deviance(store.genotypes, 0, 8, 3, 5, 2, Q, P, 2, &pool);
        EXPECT_EQ(fd.deviance.raw(), one.deviance.raw()) << threads << " threads";
        EXPECT_EQ(fd.entries, one.entries);
    }
    EXPECT_GT(one.entries, 0);
}
