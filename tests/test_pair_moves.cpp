// Pair moves after convergence: the optimum they reach on real data, the
// pair they pick, the same bits on any thread count, and the fits that
// do not try them.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bed_reader.h"
#include "engine_data.h"
#include "fit.h"
#include "gl_observations.h"
#include "gl_rows.h"
#include "gl_store.h"
#include "call_rows.h"
#include "hard_calls.h"
#include "sanitizer_build.h"

using namespace tarnix;

namespace {

class Notes : public ProgressSink {
  public:
    void iteration(const IterationReport &r) override { logliks.push_back(r.loglik); }
    void note(const std::string &line) override { lines.push_back(line); }
    // The first note that contains `text`, or "".
    std::string find(const std::string &text) const
    {
        for (const std::string &l : lines)
            if (l.find(text) != std::string::npos) return l;
        return "";
    }
    std::vector<std::string> lines;
    std::vector<double> logliks;
};

// Four admixed populations in which the second of two individuals of
// spread ancestry (no component above 0.6) is a copy of the first: the
// pair whose residuals correlate most, outside any shared component.
struct Twins {
    GenotypeStore store;
    size_t a = 0, b = 0;
};

Twins set_with_twins()
{
    SimSettings s;
    s.individuals = 150;
    s.markers = 1300;  // three blocks of 512
    s.populations = 4;
    s.alpha = 0.5;
    s.missing = 0.03;
    s.seed = 17;
    SimTruth truth;
    Twins t;
    t.store = sim_store(s, &truth);
    std::vector<size_t> spread;
    for (int64_t i = 0; i < truth.I && spread.size() < 2; i++) {
        double top = 0.0;
        for (int32_t k = 0; k < truth.K; k++) top = std::max(top, truth.q(k, i));
        if (top < 0.6) spread.push_back(static_cast<size_t>(i));
    }
    EXPECT_EQ(spread.size(), 2u);
    t.a = spread[0];
    t.b = spread[1];
    PackedGenotypes &g = t.store.genotypes;
    for (size_t m = 0; m < g.n_markers(); m++) g.set(m, t.b, g.get(m, t.a));
    return t;
}

#if !TARNIX_ASAN
// HapMap 3 at K = 10: from seed 1 the fit converges 313 below the optimum
// in which one component holds two related pairs; the moves reach it, the
// same bits on 3 and 4 threads, and the reported log-likelihoods never
// fall.
TEST(PairMoves, LiftHapMap3AtK10ToTheHigherOptimum)
{
    GenotypeStore store;
    ASSERT_TRUE(read_bfile(std::string(TARNIX_SOURCE_DIR) + "/data/hapmap3/hapmap3", &store).ok());
    FitOptions o = default_fit_options();
    o.K = 10;
    o.seed = 1;
    std::vector<FitResult> moved;
    for (int threads : {4, 3}) {
        o.threads = threads;
        Notes notes;
        moved.emplace_back();
        ASSERT_TRUE(fit(store, o, nullptr, &moved.back(), &notes).ok());
        EXPECT_NE(notes.find("; kept"), "");
        for (size_t x = 1; x < notes.logliks.size(); x++) EXPECT_GE(notes.logliks[x], notes.logliks[x - 1]);
    }
    EXPECT_TRUE(same_bits(moved[0].Q, moved[1].Q) && same_bits(moved[0].P, moved[1].P));
    o.pair_move_rounds = 0;
    FitResult plain;
    ASSERT_TRUE(fit(store, o, nullptr, &plain, nullptr).ok());
    EXPECT_GT(moved[0].loglik, plain.loglik + 300.0);
    EXPECT_TRUE(moved[0].converged);
}
#endif

// The twins are the first pair tried (at the populations' K, with the
// gate opened: one more component would hold them alone), from hard calls
// and from their genotype likelihoods at depth 8; the fit with moves is
// the same bits on 1, 2 and 3 threads and ends no lower than without them.
TEST(PairMoves, TryTheTwinsFirstWithTheSameBitsOnAnyThreads)
{
    const Twins twins = set_with_twins();
    const GlStore gls = read_model_gls(twins.store, 8.0, 5);
    const StoredCallRows call_rows(twins.store.genotypes);
    const HardCalls calls(call_rows);
    const StoredGlRows gl_rows(gls.likelihoods);
    const GlObservations likelihoods(gl_rows);
    const std::string pair = ", individuals " + std::to_string(twins.a + 1) + " and " +
                             std::to_string(twins.b + 1) + " (residual correlation ";
    for (const Observations *obs : {static_cast<const Observations *>(&calls),
                                    static_cast<const Observations *>(&likelihoods)}) {
        SCOPED_TRACE(obs == &calls ? "hard calls" : "likelihoods");
        FitOptions o = default_fit_options();
        o.K = 4;
        o.pair_move_small_share = 1.0;
        FitResult first;
        for (int threads : {1, 2, 3}) {
            o.threads = threads;
            Notes notes;
            FitResult r;
            ASSERT_TRUE(fit(*obs, o, nullptr, &r, &notes).ok());
            EXPECT_NE(notes.find(pair), "") << threads << " threads";
            if (threads == 1) {
                first = r;
                continue;
            }
            EXPECT_TRUE(same_bits(r.Q, first.Q) && same_bits(r.P, first.P)) << threads << " threads";
            EXPECT_EQ(r.iterations, first.iterations);
        }
        o.pair_move_rounds = 0;
        FitResult plain;
        ASSERT_TRUE(fit(*obs, o, nullptr, &plain, nullptr).ok());
        EXPECT_GE(first.loglik, plain.loglik);
    }
}

// A fit resumed from a state saved before convergence makes the same moves
// to the same bits; the moves themselves save no state.
TEST(PairMoves, AResumedFitMakesTheSameMoves)
{
    const GenotypeStore store = set_with_twins().store;
    FitOptions o = default_fit_options();
    o.K = 6;
    o.threads = 2;
    o.pair_move_small_share = 1.0;
    class KeepStates : public CheckpointSink {
      public:
        Status iteration_end(const FitState &s) override
        {
            kept.push_back(s);
            return Status();
        }
        std::vector<FitState> kept;
    } keep;
    FitHooks hooks;
    hooks.checkpoint = &keep;
    Notes notes;
    FitResult whole;
    ASSERT_TRUE(fit(store, o, nullptr, &whole, &notes, hooks).ok());
    ASSERT_NE(notes.find("pair moves after 3 updates"), "");
    ASSERT_GE(keep.kept.size(), 3u);
    // No state is saved after the last iteration before the moves.
    EXPECT_LT(keep.kept.back().iteration, whole.iterations);
    for (size_t at : {size_t{1}, keep.kept.size() - 1}) {
        SCOPED_TRACE("resumed after iteration " + std::to_string(keep.kept[at].iteration));
        FitState state = keep.kept[at];
        FitHooks resume;
        resume.resume = &state;
        FitOptions o1 = o;
        o1.threads = 3;
        FitResult part;
        ASSERT_TRUE(fit(store, o1, nullptr, &part, nullptr, resume).ok());
        EXPECT_TRUE(same_bits(part.Q, whole.Q) && same_bits(part.P, whole.P));
        EXPECT_EQ(part.iterations, whole.iterations);
        EXPECT_EQ(part.updates, whole.updates);
    }
}

// The fits that try no moves, and what their notes say.
TEST(PairMoves, NotTriedWhereTheyCannotOrNeedNotHelp)
{
    const GenotypeStore twins = set_with_twins().store;
    struct Case {
        const char *name;
        int K;
        FitOptions::Start start;
        int rounds;
        bool supervised;
        bool given_start;
        const char *expect;  // a note, or "" for no pair-move note at all
    };
    for (const Case c : {Case{"random start", 6, FitOptions::Start::random, 3, false, false, ""},
                         Case{"no rounds", 6, FitOptions::Start::sketch, 0, false, false, ""},
                         Case{"supervised", 6, FitOptions::Start::sketch, 3, true, false, ""},
                         Case{"start values given (a fold, a replicate, --init-q)", 6,
                              FitOptions::Start::sketch, 3, false, true, ""},
                         Case{"only large components", 2, FitOptions::Start::sketch, 3, false, false,
                              "pair moves: none tried (every component holds at least"}}) {
        SCOPED_TRACE(c.name);
        FitOptions o = default_fit_options();
        o.K = c.K;
        o.threads = 2;
        o.start = c.start;
        o.pair_move_rounds = c.rounds;
        o.pair_move_small_share = c.K == 2 ? FitOptions().pair_move_small_share : 1.0;
        if (c.supervised) {
            o.fixed_component.assign(twins.genotypes.n_individuals(), -1);
            o.fixed_component[0] = 0;
            o.fixed_component[1] = 1;
        }
        StartValues start;
        if (c.given_start) {
            FitOptions plain = o;
            plain.pair_move_rounds = 0;
            FitResult from;
            ASSERT_TRUE(fit(twins, plain, nullptr, &from, nullptr).ok());
            start.Q = from.Q;
            start.P = from.P;
        }
        Notes notes;
        FitResult r;
        ASSERT_TRUE(fit(twins, o, c.given_start ? &start : nullptr, &r, &notes).ok());
        if (*c.expect == '\0')
            EXPECT_EQ(notes.find("pair move"), "");
        else
            EXPECT_NE(notes.find(c.expect), "");
    }
}

}  // namespace
