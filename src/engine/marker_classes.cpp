/*
 * Sorts each marker by which alleles its called genotypes show, and totals what the
 * non-polymorphic ones contribute as constants. Workers count into separate rows, which are then
 * added up and merged by blocks.combine. Kinds and skip flags describe this block's own markers,
 * while the call counts and constants are read from the combined sums.
 */
#include "marker_classes.h"

#include <cmath>

namespace tarnix {

// If combine fails, eps, kinds and skip are already filled in, but calls, n_constant and
// constant_ll are not yet assigned.
Status classify_markers(const PackedGenotypes &g, size_t m_begin, double eps, MarkerBlocks &blocks,
                        MarkerClasses *out)
{
    const size_t M = blocks.n_markers(), I = g.n_individuals();
    const size_t W = static_cast<size_t>(blocks.workers());
    out->eps = eps;
    out->kinds.assign(M, MarkerKind::polymorphic);
    out->skip.assign(M, 0);
    // Per worker: calls of each individual at polymorphic markers, then the
    // count of held markers and their calls.
    std::vector<std::vector<int64_t>> counts(W, std::vector<int64_t>(I + 2, 0));
    blocks.run([&](size_t j0, size_t j1, int w) {
        int64_t *local = counts[static_cast<size_t>(w)].data();
        for (size_t j = j0; j < j1; j++) {
            const uint8_t *row = g.row(m_begin + j);
            int64_t n[4] = {0, 0, 0, 0};
            // Four 2-bit codes per byte, lowest bits first: individual 6 is in byte 1, bits 4 and
            // 5.
            for (size_t i = 0; i < I; i++) n[(row[i >> 2] >> (2 * (i & 3))) & 3]++;
            // Code 2 counts for both alleles, so a single one makes the marker polymorphic; code 1
            // counts for neither.
            const bool first = n[0] + n[2] > 0, second = n[3] + n[2] > 0;
            const MarkerKind kind = first && second ? MarkerKind::polymorphic
                                    : second        ? MarkerKind::only_second
                                    : first         ? MarkerKind::only_first
                                                    : MarkerKind::no_call;
            out->kinds[j] = kind;
            if (kind != MarkerKind::polymorphic) {
                out->skip[j] = 1;
                local[I]++;
                // n[2] is zero here, so these are all the calls: n = {0, 2, 0, 5} is only_second
                // and adds 5.
                local[I + 1] += n[0] + n[3];
                continue;
            }
            for (size_t i = 0; i < I; i++)
                if (((row[i >> 2] >> (2 * (i & 3))) & 3) != 1) local[i]++;
        }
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
