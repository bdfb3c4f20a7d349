// Start values from the data's leading directions: a randomised truncated
// SVD of the centred genotypes, whose low-rank individual allele
// frequencies are then factored into Q and P by alternating least squares.
// On admixed real data the random starts of an admixture fit fall into
// optima hundreds to thousands of log-likelihood units apart; from these
// starts the fit ends far higher (docs/engine-performance.md, "Sketch starts").
#ifndef TARNIX_ENGINE_SKETCH_START_H
#define TARNIX_ENGINE_SKETCH_START_H

#include <cstdint>
#include <vector>

#include "fit_passes.h"
#include "fit_state.h"
#include "status.h"

namespace tarnix {

// What sketch_starts() is asked for; the fit fills every member from its
// FitOptions, where the defaults and their reasons are.
struct SketchSettings {
    int K = 0;                 // components, >= 2
    double eps = 0.0;          // bound of Q and P
    uint64_t seed = 0;         // decides each sketch's random test matrix
    int sketches = 0;          // start points wanted, one independent sketch each
    int power_iterations = 0;  // subspace iterations of each sketch
    // Index, in the whole data, of the fit's first local marker: the test
    // matrix is drawn per marker of the whole data, so a process holding a
    // shard draws what one process draws for the same markers.
    size_t first_global_marker = 0;
    size_t individual_window = 0;  // as FitOptions::individual_window
    // Up to this many individuals the iterations multiply by the Gram
    // matrix E E', made in one pass over the data, instead of passing over
    // the data twice each. Both ways give the same subspace up to
    // rounding, but not the same bits.
    size_t gram_individuals = 0;
};

// Fills starts[s] (s < settings.sketches; Q K x i_pad component-major, P
// the passes' markers x K) with the start from sketch s, the same bits for
// any thread count and process split. Markers other than polymorphic ones
// take no part. *available is false, and starts is left alone, when the
// observations carry no genotype counts (Observations::centred_counts) or
// the data have fewer than two individuals.
Status sketch_starts(FitPasses &pass, const SketchSettings &settings, std::vector<FitPoint> *starts,
                     bool *available);

}  // namespace tarnix

#endif
