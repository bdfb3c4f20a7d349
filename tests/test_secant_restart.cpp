// The fit where K exceeds the structure in the data: quasi-Newton steps
// that are undone, the secant memory started afresh and the step limit
// lowered after them, and the stopping rule that must not mistake a slow
// crawl for the optimum.
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checkpoint_file.h"
#include "engine_data.h"
#include "fit.h"
#include "harness.h"
#include "run_identity.h"

using namespace tarnix;

namespace {

// Two populations fitted with K = 4: flat directions in the likelihood,
// where accelerated steps overshoot. 1300 markers are three reduction
// blocks, so two threads share the work.
GenotypeStore flat_set()
{
    SimSettings s;
    s.individuals = 120;
    s.markers = 1300;
    s.populations = 2;
    s.unadmixed = 5;
    s.missing = 0.02;
    s.seed = 7;
    return sim_store(s, nullptr);
}

class Trace : public ProgressSink {
  public:
    void iteration(const IterationReport &r) override { reports.push_back(r); }
    std::vector<IterationReport> reports;
    int undone() const
    {
        int n = 0;
        for (const IterationReport &r : reports) n += r.undone ? 1 : 0;
        return n;
    }
};

// Keeps a copy of the state after every iteration.
class KeepAll : public CheckpointSink {
  public:
    Status iteration_end(const FitState &s) override
    {
        kept[s.iteration] = s;
        return Status();
    }
    std::map<int, FitState> kept;
};

FitOptions flat_options(FitOptions::Update update)
{
    FitOptions o = default_fit_options();
    o.K = 4;
    o.threads = 2;
    o.tol = 1e-7;
    o.update = update;
    // These compare the loops from one start; on this flat likelihood the
    // sketch start's point leads the loops with and without restarts to
    // optima 1.7 apart, where from a random one they meet.
    o.start = FitOptions::Start::random;
    return o;
}

const char *name(FitOptions::Update u) { return u == FitOptions::Update::newton ? "Newton" : "EM"; }

// For either map: steps are undone and the memory restarted, the reported
// log-likelihood never falls, the bits do not depend on the threads, and
// the optimum is the one the run without restarts and step limit reaches.
TEST(SecantRestart, ClimbsMonotonicallyToThePlainOptimumWithTheSameBitsOnAnyThreads)
{
    const GenotypeStore store = flat_set();
    for (FitOptions::Update update : {FitOptions::Update::newton, FitOptions::Update::em}) {
        SCOPED_TRACE(name(update));
        FitOptions o = flat_options(update);
        Trace trace;
        FitResult r;
        ASSERT_TRUE(fit(store, o, nullptr, &r, &trace).ok());
        ASSERT_TRUE(r.converged);
        EXPECT_GT(trace.undone(), 0) << "no step was undone: the restart never ran";
        for (size_t n = 1; n < trace.reports.size(); n++)
            EXPECT_GE(trace.reports[n].loglik, trace.reports[n - 1].loglik) << "iteration " << trace.reports[n].iteration;

        for (int threads : {1, 3}) {
            FitOptions ot = o;
            ot.threads = threads;
            FitResult t;
            ASSERT_TRUE(fit(store, ot, nullptr, &t, nullptr).ok());
            EXPECT_TRUE(same_bits(t.Q, r.Q) && same_bits(t.P, r.P)) << threads << " threads";
            EXPECT_EQ(t.loglik, r.loglik);
            EXPECT_EQ(t.iterations, r.iterations);
        }

        FitOptions op = o;
        op.restart_secants = false;
        op.adapt_step_limit = false;
        FitResult plain;
        ASSERT_TRUE(fit(store, op, nullptr, &plain, nullptr).ok());
        ASSERT_TRUE(plain.converged);
        // Both stop where the remaining gain is below 1e-7; the flat
        // directions leave the two ends that close in log-likelihood.
        EXPECT_NEAR(r.loglik, plain.loglik, 1e-3);
    }
}

// A run resumed from the state saved just before an undone iteration (the
// old secant memory and step limit, about to be replaced) and from
// the one just after it (the memory restarted from one pair, the limit
// set), through the file and on another thread count, ends with the
// uninterrupted run's bits.
TEST(SecantRestart, ResumingEitherSideOfARestartGivesTheUninterruptedBits)
{
    const GenotypeStore store = flat_set();
    const TempDir dir;
    for (FitOptions::Update update : {FitOptions::Update::newton, FitOptions::Update::em}) {
        SCOPED_TRACE(name(update));
        const FitOptions o = flat_options(update);
        Trace trace;
        KeepAll keep;
        FitHooks hooks;
        hooks.checkpoint = &keep;
        FitResult whole;
        ASSERT_TRUE(fit(store, o, nullptr, &whole, &trace, hooks).ok());
        int undone = -1;
        for (const IterationReport &r : trace.reports)
            if (r.undone && r.iteration >= 2 && undone < 0) undone = r.iteration;
        ASSERT_GE(undone, 2) << "no undone iteration to resume around";

        for (int at : {undone - 1, undone}) {
            SCOPED_TRACE("resumed after iteration " + std::to_string(at));
            ASSERT_EQ(keep.kept.count(at), 1u);
            if (at == undone) {
                EXPECT_EQ(keep.kept[at].secants, 1) << "the memory was not restarted";
                EXPECT_TRUE(std::isfinite(keep.kept[at].step_limit)) << "the step limit was not set";
            }
            const std::string path = dir.file("fit.ckpt");
            ASSERT_TRUE(write_checkpoint(path, RunIdentity(), keep.kept[at]).ok());
            Checkpoint c;
            ASSERT_TRUE(read_checkpoint(path, &c).ok());
            FitOptions o1 = o;
            o1.threads = 1;
            FitHooks resume;
            resume.resume = &c.state;
            FitResult part;
            ASSERT_TRUE(fit(store, o1, nullptr, &part, nullptr, resume).ok());
            EXPECT_TRUE(same_bits(part.Q, whole.Q));
            EXPECT_TRUE(same_bits(part.P, whole.P));
            EXPECT_EQ(part.loglik, whole.loglik);
            EXPECT_EQ(part.iterations, whole.iterations);
            EXPECT_EQ(part.updates, whole.updates);
        }
    }
}

TEST(StoppingRule, StopsOnlyAfterTwoSmallGainsAndWhenTheGainStillToComeIsBelowTheTolerance)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double gain, prev_gain;
        bool stop;
        const char *why;
    };
    const Case cases[] = {
        {2e-4, 1.0, false, "the gain itself is above tol"},
        {5e-5, inf, false, "first iteration with a gain below tol: no second one yet"},
        {5e-5, 1e-3, false, "the gain before was above tol"},
        {7.9e-5, 2.33, false, "a kept step between undone ones that still gain 2.3 (a run stopped 334 short so)"},
        {0.0, 3.0, false, "no gain after a large one"},
        {5e-5, 9e-5, true, "both below tol, shrinking: the rest is 6.25e-5"},
        {9e-5, 9.1e-5, false, "a crawl: both below tol, but the rest is about 0.008"},
        {0.0, 5e-5, true, "no gain after a small one"},
        {5e-5, 4e-5, true, "not shrinking while below tol: rounding"},
    };
    for (const Case &c : cases) EXPECT_EQ(converged_at_optimum(c.gain, c.prev_gain, 1e-4), c.stop) << c.why;
}

}  // namespace
