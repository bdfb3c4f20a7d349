// The fit: maximum-likelihood Q and P by block relaxation (Newton updates of
// every Q row, then of every P row; or EM updates) accelerated with a
// quasi-Newton step (Zhou, Alexander & Lange 2011), a step that lowers the
// likelihood being undone.
#ifndef TARNIX_ENGINE_FIT_H
#define TARNIX_ENGINE_FIT_H

#include <cstdint>
#include <vector>

#include "exact_sum.h"  // Combiner, which FitOptions names
#include "fit_options.h"
#include "fit_state.h"
#include "genotype_store.h"
#include "marker_kind.h"
#include "observations.h"
#include "progress.h"
#include "start_values.h"
#include "status.h"

namespace tarnix {

struct FitResult {
    int K = 0;
    std::vector<double> Q;        // I x K, row-major, rows on the simplex
    std::vector<double> P;        // fit's markers x K, row-major: frequency of A2
    double loglik = 0.0;          // of (Q, P), every participant's markers
    int iterations = 0;           // accelerated iterations done
    int64_t updates = 0;          // updates of (Q, P), start refinements included
    bool converged = false;       // the last iteration gained less than tol
    double seconds = 0.0;         // wall time of the fit
    int64_t constant_markers = 0; // markers held fixed (one allele or none)
    std::vector<MarkerKind> kinds;  // per fit marker
    int64_t individuals_without_calls = 0;
};

// Fits K components to the genotypes of `store` (markers in the options'
// range). `start` may be null (random starts from the seed); otherwise its
// non-empty matrices are used as they are (bounded to [eps, 1 - eps], Q rows
// normalised). `progress` may be null. Options out of range give a usage
// error naming the option; a combiner's failure is passed on.
Status fit(const GenotypeStore &store, const FitOptions &options, const StartValues *start, FitResult *result,
           ProgressSink *progress);

// The same, with checkpoints and resumption (fit_state.h). With
// hooks.resume the start values are not used: the fit continues from the
// state, and a state whose sizes do not fit the data is an invalid_input
// error. Resuming the state saved after iteration n gives the bits the
// uninterrupted fit gives, whatever the thread counts.
Status fit(const GenotypeStore &store, const FitOptions &options, const StartValues *start, FitResult *result,
           ProgressSink *progress, const FitHooks &hooks);

// The same over any observations (a view of a store, another kind of
// observation); the store overloads fit its genotypes as hard calls.
// `obs` must stay unchanged during the fit.
Status fit(const Observations &obs, const FitOptions &options, const StartValues *start, FitResult *result,
           ProgressSink *progress);
Status fit(const Observations &obs, const FitOptions &options, const StartValues *start, FitResult *result,
           ProgressSink *progress, const FitHooks &hooks);

}  // namespace tarnix

#endif
