// Which markers the updates use. A marker with a single allele (or with no
// call at all) carries no information on Q: it is left out of the updates,
// its P held at the bound and its constant share added to the
// log-likelihood, so that P stays aligned with the input's markers.
#ifndef TARNIX_ENGINE_MARKER_CLASSES_H
#define TARNIX_ENGINE_MARKER_CLASSES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "marker_blocks.h"
#include "marker_kind.h"
#include "observations.h"
#include "status.h"

namespace tarnix {

struct MarkerClasses {
    std::vector<MarkerKind> kinds;  // per local marker
    std::vector<uint8_t> skip;      // per local marker: 1 when not polymorphic (the kernels' skip list)
    std::vector<int64_t> calls;     // per individual: calls at polymorphic markers, every process
    int64_t n_constant = 0;         // markers left out, every process
    double constant_ll = 0.0;       // their log-likelihood, every process
    double eps = 0.0;

    // The fixed P of a left-out marker.
    double held_frequency(MarkerKind kind) const { return kind == MarkerKind::only_second ? 1.0 - eps : eps; }
    // Whether the updates leave individual i's Q row as it is: padding, no
    // call, or fixed by `fixed` (when not empty, fixed[i] >= 0).
    bool keeps_row(size_t i, const std::vector<int> &fixed) const
    {
        return i >= calls.size() || calls[i] == 0 || (!fixed.empty() && fixed[i] >= 0);
    }
};

// Classifies local markers [0, blocks.n_markers()), which are markers
// m_begin.. of `obs`, on the blocks' pool, and counts calls and held markers
// over every process (blocks' combiner). The counts are integers, so they
// are the same whatever the split. With `p_fixed` every marker with an
// observation informs Q (Observations::classify).
Status classify_markers(const Observations &obs, size_t m_begin, double eps, bool p_fixed, MarkerBlocks &blocks,
                        MarkerClasses *out);

}  // namespace tarnix

#endif
