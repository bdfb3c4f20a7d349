// Moves out of a converged optimum. Beyond the number of populations the
// data separate, the surplus components of an admixture fit take in small
// groups of close relatives, and which groups they take decides between
// optima hundreds of log-likelihood units apart (HapMap 3, K = 10: 9 of 10
// seeds end 313 below the optimum where one component holds two related
// pairs). The relatives the fit has left apart show as individuals whose
// residuals correlate; moving such a pair wholly into one component and
// fitting again reaches the higher optimum from every one of those seeds
// (docs/engine-performance.md, "Pair moves").
#ifndef TARNIX_ENGINE_PAIR_MOVES_H
#define TARNIX_ENGINE_PAIR_MOVES_H

#include <cstddef>
#include <vector>

#include "fit_passes.h"
#include "fit_state.h"
#include "status.h"

namespace tarnix {

struct IndividualPair {
    size_t a = 0, b = 0;       // individuals, a < b
    double correlation = 0.0;  // of their standardised residuals
};

// Fills *pairs with at most `want` pairs of individuals whose standardised
// residuals at x, (g - 2h) / sqrt(2h(1 - h)) over their common calls at the
// polymorphic markers, correlate most, best first, leaving out pairs whose
// ancestries already overlap (sum over k of q_ak q_bk at least `shared`)
// and pairs with a correlation of at most 0. The residuals' Gram matrix
// is summed exactly over markers and processes, so the pairs are the same
// for any thread count and process split. *available is false (and pairs
// empty) when the observations carry no counts or there are fewer than
// three or more than `max_individuals` individuals.
Status residual_pairs(FitPasses &pass, const FitPoint &x, double eps, size_t want, double shared,
                      size_t max_individuals, std::vector<IndividualPair> *pairs, bool *available);

// *out := x with both individuals of `pair` wholly in component c (their
// other components at the bound) and c's allele frequencies taking in the
// pair's calls, weighted against c's ancestry mass sum_i q_ic: marker j's
// becomes (2 m p_jc + g_aj + g_bj) / (2 m + n_aj + n_bj) with g the calls'
// second-allele counts and n their copies. Markers other than polymorphic
// ones keep x's frequencies.
Status move_pair(FitPasses &pass, const FitPoint &x, const IndividualPair &pair, size_t c, double eps,
                 FitPoint *out);

}  // namespace tarnix

#endif
