// What a fit is asked to do, and the one place where every default lives.
#ifndef TARNIX_ENGINE_FIT_OPTIONS_H
#define TARNIX_ENGINE_FIT_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnix {

class Combiner;

struct FitOptions {
    int K = 2;                  // ancestral populations, 1 <= K <= kMaxK
    int threads = 1;            // worker threads, >= 1; results do not depend on it
    uint64_t seed = 0;          // random start values
    double tol = 0;             // converged when an iteration gains less log-likelihood than this
    int max_iter = 0;           // accelerated iterations at most; 0 only scores the start values
    double eps = 0;             // P and Q are kept in [eps, 1 - eps]
    size_t block_markers = 0;   // markers per reduction block; fixed, so results never depend on threads
    int n_starts = 0;           // random starts tried ...
    int start_steps = 0;        // ... each refined by this many EM updates; the best one is kept
    // The map the acceleration works on: block-relaxation Newton updates
    // (every Q row, then every P row, to its constrained Newton point), or
    // plain EM updates.
    enum class Update { newton, em } update = Update::newton;
    bool fix_p = false;         // projection: P stays at its start value, only Q is estimated
    // Supervised runs: per individual the component (0..K-1) its Q row is
    // fixed to, or -1 for an individual to estimate. Empty: all estimated.
    std::vector<int> fixed_component;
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
};

constexpr int kMaxK = 64;

// The defaults: threads = all cores, seed 1, tol 1e-4 (as ADMIXTURE), eps
// 1e-5 (as ADMIXTURE), at most 10000 iterations, 512-marker blocks, three
// random starts of five EM updates each, Newton updates accelerated.
FitOptions default_fit_options();

// The stopping rule in words, for the run's log.
std::string describe_convergence(const FitOptions &o);

}  // namespace tarnix

#endif
