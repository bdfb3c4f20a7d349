#include "marker_classes.h"

#include <cmath>

namespace tarnix {

Status classify_markers(const Observations &obs, size_t m_begin, double eps, bool p_fixed, MarkerBlocks &blocks,
                        MarkerClasses *out)
{
    const size_t M = blocks.n_markers(), I = obs.n_individuals();
    const size_t W = static_cast<size_t>(blocks.workers());
    out->eps = eps;
    out->kinds.assign(M, MarkerKind::polymorphic);
    out->skip.assign(M, 0);
    // Per worker: calls of each individual at polymorphic markers, then the
    // count of held markers and their calls.
    std::vector<std::vector<int64_t>> counts(W, std::vector<int64_t>(I + 2, 0));
    blocks.run([&](size_t j0, size_t j1, int w) {
        int64_t *local = counts[static_cast<size_t>(w)].data();
        obs.classify(m_begin + j0, j1 - j0, p_fixed, &out->kinds[j0], local, local + I, blocks.scratch(w));
        for (size_t j = j0; j < j1; j++) out->skip[j] = out->kinds[j] != MarkerKind::polymorphic;
    });
    // Integers, so ExactSums carry them exactly across processes.
    std::vector<ExactSum> calls(I + 2);
    for (size_t x = 0; x < I + 2; x++) {
        int64_t t = 0;
        for (size_t w = 0; w < W; w++) t += counts[w][x];
        (void)calls[x].add(static_cast<double>(t));
    }
    TARNIX_RETURN_IF_ERROR(blocks.combine(calls.data(), calls.size()));
    out->calls.resize(I);
    for (size_t i = 0; i < I; i++) out->calls[i] = static_cast<int64_t>(calls[i].value());
    out->n_constant = static_cast<int64_t>(calls[I].value());
    // Every call at a held marker is the held allele twice: 2 ln(1 - eps).
    out->constant_ll = calls[I + 1].value() * 2.0 * std::log1p(-eps);
    return Status();
}

}  // namespace tarnix
