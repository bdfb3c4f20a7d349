// What a fit is asked to do, and the one place where every default lives.
#ifndef TARNIX_ENGINE_FIT_OPTIONS_H
#define TARNIX_ENGINE_FIT_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel_args.h"  // kMaxK
#include "status.h"

namespace tarnix {

class Combiner;

class ThreadPool;

// Every member's initial value is its default, so FitOptions{} is a valid
// request for a K = 2 fit; default_fit_options() returns exactly that.
struct FitOptions {
    int K = 2;                  // ancestral populations, 1 <= K <= kMaxK
    int threads = default_threads();  // worker threads, 1 to max_threads(); results do not depend on it
    uint64_t seed = 1;                // random start values
    // Converged when two iterations in a row gain less log-likelihood than
    // this (ADMIXTURE stops at the first) and the gain still to come,
    // extrapolated from how fast those gains shrank, is below it too
    // (converged_at_optimum).
    double tol = 1e-4;
    int max_iter = 10000;       // accelerated iterations at most; 0 only scores the start values
    // P and Q are kept in [eps, 1 - eps]: ADMIXTURE's bound (its P files
    // show 0.999990).
    double eps = 1e-5;
    // Markers per reduction block; fixed, so results never depend on
    // threads. Large enough that converting a block's partial sums to exact
    // form is a small share of the block's work, small enough to balance two
    // cores on a few thousand markers.
    size_t block_markers = 512;
    // How a fit without start values begins. sketch: `sketch_starts`
    // starts from the data's leading directions (sketch_start.h), each from
    // its own random sketch of `sketch_power_iterations` subspace
    // iterations; they race, each taking `race_updates` updates a round and
    // the worse half dropped after each round, and the last one left is
    // fitted. On HapMap 3 at K = 8 and 10 such starts end 1,300-3,800
    // log-likelihood units above random ones, and which sketch wins shows
    // after a few updates (docs/engine-performance.md, "Sketch starts").
    // Genotype likelihoods enter the sketch as expected counts; supervised
    // fits, whose components their labels name, begin at random. random:
    // the starts below, as before sketches.
    enum class Start { sketch, random } start = Start::sketch;
    int sketch_starts = 4;
    int sketch_power_iterations = 11;
    int race_updates = 5;
    // A round after which every start left is within this much
    // log-likelihood of the leader ends the race: they are climbing one
    // hill (at K = 3 on HapMap 3 all four are within 0.6 after five
    // updates and end at one optimum), and the leader goes on alone.
    double race_same_hill = 1.0;
    // Up to this many individuals the sketches iterate on the individuals'
    // Gram matrix, made in one pass, instead of passing over the data twice
    // an iteration (SketchSettings::gram_individuals): with four sketches
    // of 20 columns and eleven iterations the Gram matrix costs fewer
    // products below about 1,900 individuals, but its exact sums (16 bytes
    // a term) and each worker's block of it grow with the square of the
    // individuals: at 1,000, 2 threads, the start's peak was 81 MB against
    // the random start's 29 MB.
    size_t sketch_gram_individuals = 1024;
    // After a sketch-started fit without start values converges, up to
    // `pair_move_rounds` rounds of moves (pair_moves.h): the
    // `pair_move_pairs` pairs of individuals whose residuals correlate most,
    // each moved into each component in turn, race as the starts do,
    // `pair_move_race_updates` updates a round (fewer missed the later,
    // smaller gains on HapMap 3 at K = 10); a winner that ends the race
    // above the optimum climbs to convergence and is kept. A round that
    // keeps nothing, or gains less than race_same_hill, is the last. Pairs
    // whose ancestries overlap by `pair_move_shared` or more already share
    // a component and are not tried. Moves are tried only when some
    // component holds less than `pair_move_small_share` of the ancestry:
    // the gains come from regrouping the small components that hold
    // relatives, and on HapMap 3 at K = 3 (shares 11 % and more) no move
    // ever beat the optimum. The residuals' Gram matrix is made up to
    // sketch_gram_individuals individuals; beyond, no moves are tried. On
    // HapMap 3 the moves lift K = 6, 7, 9 and 10 by 109 to 315 units
    // (docs/engine-performance.md, "Pair moves").
    int pair_move_rounds = 3;
    int pair_move_pairs = 2;
    int pair_move_race_updates = 3;
    double pair_move_shared = 0.8;
    double pair_move_small_share = 0.05;
    int n_starts = 3;           // random starts tried ...
    int start_steps = 5;        // ... each refined by this many EM updates; the best one is kept
    // The map the acceleration works on: block-relaxation Newton updates
    // (every Q row, then every P row, to its constrained Newton point), or
    // plain EM updates. Newton, measured on HapMap 3
    // (docs/engine-performance.md): 15-27 iterations to a higher optimum
    // than 230-360 accelerated EM iterations reach.
    enum class Update { newton, em } update = Update::newton;
    // After an iteration whose quasi-Newton step lost likelihood and was
    // undone, start the secant memory afresh from the newest pair. Where
    // K exceeds the structure in the data the old pairs describe a
    // curvature the run has left behind, and with them every later step
    // was undone too (docs/engine-performance.md, K sweep).
    bool restart_secants = true;
    // Hold the quasi-Newton step's length to a limit that falls after an
    // undone step and grows after accepted full ones (FitState::step_limit).
    // Where K exceeds the structure, steps of the full length overshoot on
    // the flat likelihood again and again; limited, they keep being taken
    // (docs/engine-performance.md, "Update maps at large K").
    bool adapt_step_limit = true;
    // The Q rows' Newton curvature at large K: each row's negative Hessian
    // takes its off-diagonal shape from every s-th marker block only, its
    // diagonal from all markers (NewtonUpdate::set_curvature_stride). 0: s =
    // default_curvature_stride(K); 1: the exact Hessians.
    int curvature_stride = 0;
    // Individuals per task of the Q rows' Newton sums (rounded up to a
    // multiple of 16; 0: all in one). Each worker keeps a block's sums
    // (K(K+3)/2 per individual, K more with the sampled curvature) for one
    // window, so its memory is bounded by the window, not by the
    // individuals: 20 MB at K = 10 for 32,768 individuals, where all of
    // 500,000 took 300 MB a worker. Fixed, so results never depend on
    // threads; data with fewer individuals are one window, as before.
    size_t individual_window = 32768;
    bool fix_p = false;         // projection: P stays at its start value, only Q is estimated
    // Supervised runs: per individual the component (0..K-1) its Q row is
    // fixed to, or -1 for an individual to estimate. Empty: all estimated.
    std::vector<int> fixed_component;
    // Calls of one copy (--haploid): marker_one_copy[m] is set for store
    // marker m on a chromosome males carry once, individual_one_copy[i] for
    // a male. A male's call there is one allele, not a homozygote, and
    // counts half a diploid call in the log-likelihood. Both empty: every
    // call is diploid.
    std::vector<uint8_t> marker_one_copy, individual_one_copy;
    // Markers [marker_begin, marker_end) of the store are this fit's share
    // (marker_end = 0: to the end). P covers those markers only; Q is whole.
    size_t marker_begin = 0, marker_end = 0;
    // Index, in the whole data, of the store's first marker when the store
    // holds only one process's share of a sharded run (0 otherwise). Random
    // start values of P are drawn per marker of the whole data, so each
    // process draws what a single process would for the same markers.
    size_t store_marker_offset = 0;
    // Adds every cross-marker partial sum over all participants of a sharded
    // run; null for a single process.
    Combiner *combiner = nullptr;
    // A pool of the caller's to run the fit on (an analysis runs many fits
    // and starts its threads once); null: the fit starts `threads` of its
    // own. The pool's size decides the threads, never the results.
    ThreadPool *pool = nullptr;

    // Usage errors naming the option, for values no data could make valid;
    // fit() also checks the options against its data.
    Status validate() const;

    // The CPUs this process may run on (usable_cpus(): its affinity mask,
    // bounded by its control group's CPU quota), not every core of the
    // machine, which on a shared node would oversubscribe what the job was
    // given.
    static int default_threads();
    // The most threads any front-end may start: kMaxThreads, and at most
    // kThreadsPerCpu for each CPU default_threads() counts. More only share
    // the same CPUs, and each costs a stack and per-worker sums; a number
    // far beyond the CPUs is a mistake (a count of items, not of threads)
    // that would otherwise start tens of thousands of threads and leave
    // the machine unable to fork.
    static int max_threads();
};

constexpr int kMaxThreads = 1024;
constexpr int kThreadsPerCpu = 8;

// The rule every front-end applies to a number of threads: 1 to
// FitOptions::max_threads(). Otherwise a usage error "threads must be ...",
// naming the bound and the CPUs (a front-end prefixes its flag).
Status check_thread_count(int threads);

// The defaults, FitOptions{}: threads = the CPUs this process may run on,
// seed 1, tol 1e-4 (as ADMIXTURE), eps 1e-5 (as ADMIXTURE), at most 10000
// iterations, 512-marker blocks, windows of 32,768 individuals, four sketch
// starts of eleven subspace iterations raced five updates a round (three
// random starts of five EM updates each where sketches cannot be made),
// Newton updates accelerated, then up to three rounds of pair moves.
FitOptions default_fit_options();

// The curvature stride FitOptions::curvature_stride = 0 stands for: 1 (the
// exact Hessians) up to K = 6, then about K / 4, which keeps the cost of
// the Hessians per genotype near linear in K (docs/engine-performance.md,
// "Curvature at large K").
int default_curvature_stride(int K);

// The stopping rule: an iteration gained `gain` (>= 0 in an accepted
// iteration) after one that gained `prev_gain` (infinity for none). True
// when both gains are below tol and, if the gains shrink (0 < gain <
// prev_gain) by the ratio r = gain / prev_gain, the geometric rest
// gain * r / (1 - r) is below tol as well. On a flat likelihood an
// iteration can gain less than tol far from the optimum while the gains
// shrink slowly; the rest then exceeds tol and the run goes on. Gains that
// do not shrink while below tol are rounding, and stop the run.
//
// One small gain after a large one is not taken for convergence: after an
// undone step the next quasi-Newton step can gain almost nothing while the
// plain updates around it still gain units (measured: 7.9e-5 between gains
// of 2.3, 334 below where the run ended once it went on), and the ratio of
// the two is then no rate at all.
bool converged_at_optimum(double gain, double prev_gain, double tol);

// The stopping rule in words, for the run's log.
std::string describe_convergence(const FitOptions &o);

}  // namespace tarnix

#endif
