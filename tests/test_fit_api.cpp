// The engine as a library caller sees it: the options' defaults are the
// value-initialised struct, bad options are refused before any work, a
// progress sink can stop a fit with its own status, and fits run on a
// caller's thread pool give the bits they give on their own threads.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_data.h"
#include "fit.h"
#include "thread_pool.h"

using namespace tarnix;

namespace {

GenotypeStore small_store()
{
    SimSettings s;
    s.individuals = 60;
    s.markers = 700;
    s.populations = 2;
    s.missing = 0.01;
    s.seed = 8;
    return sim_store(s, nullptr);
}

TEST(FitApi, DefaultOptionsFitAndBadOnesAreRefusedByName)
{
    const GenotypeStore store = small_store();
    FitOptions o;
    ASSERT_TRUE(o.validate().ok()) << o.validate().message();
    o.threads = 1;
    o.max_iter = 3;
    FitResult r;
    const Status st = fit(store, o, nullptr, &r, nullptr);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(r.Q.size(), 60u * 2);

    struct Case {
        const char *name;
        void (*spoil)(FitOptions *);
        const char *message;
    };
    const std::vector<Case> cases = {
        {"K 0", [](FitOptions *x) { x->K = 0; }, "K must be between"},
        {"no threads", [](FitOptions *x) { x->threads = 0; }, "threads"},
        {"negative tol", [](FitOptions *x) { x->tol = -1; }, "tol"},
        {"eps too large for K", [](FitOptions *x) { x->eps = 0.6; }, "eps"},
        {"no block", [](FitOptions *x) { x->block_markers = 0; }, "block size"},
        {"fixed component beyond K", [](FitOptions *x) { x->fixed_component = {5}; }, "not among the K"},
    };
    for (const Case &c : cases) {
        FitOptions bad;
        c.spoil(&bad);
        const Status v = bad.validate();
        EXPECT_EQ(v.code(), StatusCode::usage) << c.name;
        EXPECT_NE(v.message().find(c.message), std::string::npos) << c.name << ": " << v.message();
        EXPECT_EQ(fit(store, bad, nullptr, &r, nullptr).code(), StatusCode::usage) << c.name;
    }
}

// Stops after the given iteration with an interrupt, as a front-end's
// signal handler or a caller's time limit would.
class StopAfter : public ProgressSink {
  public:
    explicit StopAfter(int last) : last_(last) {}
    void iteration(const IterationReport &r) override { seen_ = r.iteration; }
    Status keep_going() override
    {
        return seen_ < last_ ? Status() : Status::error(StatusCode::interrupted, "stopped by the caller");
    }
    int seen() const { return seen_; }

  private:
    int last_, seen_ = -1;
};

TEST(FitApi, ProgressSinkStopsTheFitWithItsStatus)
{
    const GenotypeStore store = small_store();
    FitOptions o;
    o.threads = 1;
    StopAfter stop(2);
    FitResult r;
    const Status st = fit(store, o, nullptr, &r, &stop);
    EXPECT_EQ(st.code(), StatusCode::interrupted);
    EXPECT_EQ(st.message(), "stopped by the caller");
    EXPECT_EQ(stop.seen(), 2);
}

TEST(FitApi, CallersPoolGivesTheSameBits)
{
    const GenotypeStore store = small_store();
    FitOptions o;
    o.threads = 1;
    o.block_markers = 128;  // several blocks, so the pool's workers share them
    ThreadPool pool(3);
    o.pool = &pool;
    for (uint64_t seed : {1u, 2u}) {
        o.seed = seed;
        FitResult shared, alone;
        ASSERT_TRUE(fit(store, o, nullptr, &shared, nullptr).ok());
        FitOptions a = o;
        a.pool = nullptr;
        ASSERT_TRUE(fit(store, a, nullptr, &alone, nullptr).ok());
        EXPECT_EQ(shared.Q, alone.Q) << "seed " << seed;
        EXPECT_EQ(shared.P, alone.P) << "seed " << seed;
        EXPECT_EQ(shared.loglik, alone.loglik) << "seed " << seed;
    }
}

}  // namespace
