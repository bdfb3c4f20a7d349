// The Q rows' Newton sums formed over windows of individuals: each source
// must read a window's own individuals (a wrong offset gives other
// derivatives, so other steps), and every individual's sums must keep the
// bits they have in one window. Only the log-likelihood's double sums are
// split, so only its last bits may move.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call_rows.h"
#include "engine_data.h"
#include "fit.h"
#include "gl_observations.h"
#include "gl_rows.h"
#include "gl_store.h"
#include "hard_calls.h"
#include "one_copy_calls.h"

using namespace tarnix;

namespace {

// 90 individuals: windows of 32 give two whole windows and a short one.
TEST(IndividualWindows, EverySourceGivesTheDerivativesOfOneWindowOnAnyThreads)
{
    SimSettings s;
    s.individuals = 90;
    s.markers = 1100;
    s.populations = 4;
    s.missing = 0.03;
    s.seed = 8;
    const GenotypeStore g = sim_store(s, nullptr);
    const StoredCallRows calls(g.genotypes);
    const GlStore gls = read_model_gls(g, 3.0, 9);
    const StoredGlRows gl_rows(gls.likelihoods);
    // One-copy calls: every third marker on X, every other individual male.
    std::vector<uint8_t> x_marker(g.genotypes.n_markers()), male(g.genotypes.n_individuals());
    for (size_t j = 0; j < x_marker.size(); j += 3) x_marker[j] = 1;
    for (size_t i = 1; i < male.size(); i += 2) male[i] = 1;

    struct Case {
        const char *source;
        std::function<std::unique_ptr<Observations>()> make;
        int K, curvature_stride;
    };
    const Case cases[] = {
        {"hard calls", [&] { return std::unique_ptr<Observations>(new HardCalls(calls)); }, 3, 1},
        {"hard calls", [&] { return std::unique_ptr<Observations>(new HardCalls(calls)); }, 4, 2},
        {"one-copy calls", [&] { return std::unique_ptr<Observations>(new OneCopyCalls(calls, x_marker, male)); }, 3, 1},
        {"genotype likelihoods", [&] { return std::unique_ptr<Observations>(new GlObservations(gl_rows)); }, 3, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.source) + ", K=" + std::to_string(c.K));
        const std::unique_ptr<Observations> obs = c.make();
        FitOptions o = default_fit_options();
        o.K = c.K;
        o.curvature_stride = c.curvature_stride;
        o.block_markers = 256;
        o.max_iter = 25;
        o.threads = 2;
        o.individual_window = 0;
        FitResult one;
        ASSERT_TRUE(fit(*obs, o, nullptr, &one, nullptr).ok());
        o.individual_window = 32;
        FitResult windows[2];
        for (int t : {0, 1}) {
            o.threads = t == 0 ? 1 : 3;
            ASSERT_TRUE(fit(*obs, o, nullptr, &windows[t], nullptr).ok());
        }
        EXPECT_TRUE(same_bits(windows[0].Q, one.Q));
        EXPECT_TRUE(same_bits(windows[0].P, one.P));
        EXPECT_EQ(windows[0].iterations, one.iterations);
        EXPECT_NEAR(windows[0].loglik, one.loglik, 1e-9 * std::fabs(one.loglik));
        EXPECT_TRUE(same_bits(windows[1].Q, windows[0].Q));
        EXPECT_TRUE(same_bits(windows[1].P, windows[0].P));
        EXPECT_EQ(std::memcmp(&windows[1].loglik, &windows[0].loglik, sizeof(double)), 0);
    }
}

}  // namespace
