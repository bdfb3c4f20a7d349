// Fst between estimated populations: Hudson's ratio of averages, exact on a
// hand-worked case, recovering the simulator's F, and ADMIXTURE's layout.
#include <gtest/gtest.h>

#include "divergence.h"
#include "engine_data.h"

using namespace tarnix;

TEST(Divergence, HudsonFstByHandAndInAdmixtureLayout)
{
    // Markers x K: (0.1, 0.5), (0.8, 0.2), and a third column equal to the
    // first. Numerator 0.16 + 0.36, denominator 0.5 + 0.68.
    const std::vector<double> p = {0.1, 0.5, 0.1, 0.8, 0.2, 0.8};
    LocalCombiner local;
    std::vector<double> fst;
    ASSERT_TRUE(fst_between_components(p, 3, local, &fst).ok());
    ASSERT_EQ(fst.size(), 9u);
    EXPECT_NEAR(fst[0 * 3 + 1], 0.52 / 1.18, 1e-15);
    EXPECT_EQ(fst[1 * 3 + 0], fst[0 * 3 + 1]);
    EXPECT_EQ(fst[2 * 3 + 1], fst[0 * 3 + 1]);
    EXPECT_EQ(fst[0 * 3 + 2], 0.0);
    for (size_t a = 0; a < 3; a++) EXPECT_EQ(fst[a * 3 + a], 0.0);
    EXPECT_EQ(admixture_fst_table(fst, 3),
              "Fst divergences between estimated populations: \n"
              "\tPop0\tPop1\tPop2\t\n"
              "Pop0\t\n"
              "Pop1\t0.441\t\n"
              "Pop2\t0.000\t0.441\t\n");
}

TEST(Divergence, RecoversTheSimulatedFst)
{
    // Balding-Nichols frequencies with parameter F: E (p_a - p_b)^2 =
    // 2 F p (1 - p) and E [p_a (1 - p_b) + p_b (1 - p_a)] = 2 p (1 - p), so
    // Hudson's Fst of the true P is F up to sampling over markers.
    for (double F : {0.05, 0.2}) {
        SimSettings s;
        s.individuals = 10;
        s.markers = 20000;
        s.populations = 3;
        s.fst = F;
        s.seed = 11;
        SimTruth truth;
        sim_store(s, &truth);
        std::vector<double> p(static_cast<size_t>(truth.M) * 3);
        for (int64_t m = 0; m < truth.M; m++)
            for (int32_t k = 0; k < 3; k++) p[static_cast<size_t>(m) * 3 + static_cast<size_t>(k)] = truth.p(k, m);
        LocalCombiner local;
        std::vector<double> fst;
        ASSERT_TRUE(fst_between_components(p, 3, local, &fst).ok());
        for (size_t a = 0; a < 3; a++)
            for (size_t b = a + 1; b < 3; b++) EXPECT_NEAR(fst[a * 3 + b], F, 0.1 * F) << "F " << F << " pair " << a << b;
    }
}
