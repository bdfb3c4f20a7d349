// Sketch starts (the default start): where they end against random starts
// on real data, the same bits for any thread count whichever way the sketch
// is made, the two ways agreeing, and the kinds of fit that start at random.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bed_reader.h"
#include "engine_data.h"
#include "fit.h"

using namespace tarnix;

namespace {

class Notes : public ProgressSink {
  public:
    void iteration(const IterationReport &) override {}
    void note(const std::string &line) override { lines.push_back(line); }
    bool saw(const std::string &text) const
    {
        for (const std::string &l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;
};

const GenotypeStore &hapmap3()
{
    static const GenotypeStore store = [] {
        GenotypeStore s;
        const Status st = read_bfile(std::string(TARNIX_SOURCE_DIR) + "/data/hapmap3/hapmap3", &s);
        if (!st.ok()) ADD_FAILURE() << st.message();
        return s;
    }();
    return store;
}

GenotypeStore admixed_set(int64_t individuals)
{
    SimSettings s;
    s.individuals = individuals;
    s.markers = 1300;  // three blocks of 512
    s.populations = 4;
    s.alpha = 0.5;
    s.missing = 0.03;
    s.seed = 17;
    return sim_store(s, nullptr);
}

// On HapMap 3 at K = 6, random starts end hundreds of units apart and below
// the sketch starts' optimum (seeds 1-10: 26 to 2,240 below); the sketch
// start from the same seed must end no lower, and the fixture must show
// the gap.
TEST(SketchStart, EndsNoLowerThanTheRandomStartOnHapMap3)
{
    const GenotypeStore &store = hapmap3();
    ASSERT_GT(store.genotypes.n_markers(), 10000u);
    double largest_gap = 0.0;
    for (uint64_t seed : {1, 2}) {
        FitOptions o = default_fit_options();
        o.K = 6;
        o.threads = 2;
        o.seed = seed;
        FitResult sketch, random;
        ASSERT_TRUE(fit(store, o, nullptr, &sketch, nullptr).ok());
        o.start = FitOptions::Start::random;
        ASSERT_TRUE(fit(store, o, nullptr, &random, nullptr).ok());
        EXPECT_GE(sketch.loglik, random.loglik - 1e-3) << "seed " << seed;
        largest_gap = std::max(largest_gap, sketch.loglik - random.loglik);
    }
    EXPECT_GT(largest_gap, 100.0);
}

// Made from the Gram matrix (the default below 1,024 individuals) or by
// passes over the data, with one window of individuals or several: the
// start values and the fit are the same bits on 1, 2 and 3 threads, and
// the two ways reach the same point up to rounding.
TEST(SketchStart, SameBitsOnAnyThreadsEitherWay)
{
    const GenotypeStore store = admixed_set(150);
    struct Way {
        const char *name;
        size_t gram_individuals, individual_window;
    };
    std::vector<FitResult> starts;
    for (const Way way : {Way{"Gram matrix", 1024, 32768}, Way{"data passes", 0, 32768}, Way{"windows", 0, 64}}) {
        SCOPED_TRACE(way.name);
        for (int max_iter : {0, 10000}) {
            FitResult first;
            for (int threads : {1, 2, 3}) {
                FitOptions o = default_fit_options();
                o.K = 5;
                o.threads = threads;
                o.sketch_gram_individuals = way.gram_individuals;
                o.individual_window = way.individual_window;
                o.max_iter = max_iter;
                FitResult r;
                ASSERT_TRUE(fit(store, o, nullptr, &r, nullptr).ok());
                if (threads == 1) {
                    first = r;
                    continue;
                }
                EXPECT_TRUE(same_bits(r.Q, first.Q) && same_bits(r.P, first.P)) << threads << " threads";
                EXPECT_EQ(r.iterations, first.iterations);
            }
            if (max_iter == 0) starts.push_back(first);
        }
    }
    // The raced start values (max_iter 0) of the three ways.
    for (size_t w = 1; w < starts.size(); w++) {
        ASSERT_EQ(starts[w].Q.size(), starts[0].Q.size());
        double worst = 0.0;
        for (size_t x = 0; x < starts[0].Q.size(); x++)
            worst = std::max(worst, std::fabs(starts[w].Q[x] - starts[0].Q[x]));
        EXPECT_LT(worst, 1e-6) << "way " << w;
        EXPECT_NEAR(starts[w].loglik, starts[0].loglik, 1e-6 * std::fabs(starts[0].loglik));
    }
}

// Which start a fit took is in its notes: the race's rounds and the
// winner; with --start random, or supervised, the random starts.
TEST(SketchStart, NotesSayWhichStartRanAndSupervisedFitsStartAtRandom)
{
    const GenotypeStore store = admixed_set(120);
    struct Case {
        const char *name;
        FitOptions::Start start;
        bool supervised;
        const char *expect;
    };
    for (const Case c : {Case{"sketch", FitOptions::Start::sketch, false, "start: sketch "},
                         Case{"random", FitOptions::Start::random, false, "start 1 of 3"},
                         Case{"supervised", FitOptions::Start::sketch, true, "start 1 of 3"}}) {
        SCOPED_TRACE(c.name);
        FitOptions o = default_fit_options();
        o.K = 4;
        o.threads = 2;
        o.max_iter = 0;
        o.start = c.start;
        if (c.supervised) {
            o.fixed_component.assign(store.genotypes.n_individuals(), -1);
            o.fixed_component[0] = 0;
            o.fixed_component[1] = 3;
        }
        Notes notes;
        FitResult r;
        ASSERT_TRUE(fit(store, o, nullptr, &r, &notes).ok());
        EXPECT_TRUE(notes.saw(c.expect));
        EXPECT_EQ(notes.saw("sketch starts after 5 updates"), c.start == FitOptions::Start::sketch && !c.supervised);
    }
}

}  // namespace
