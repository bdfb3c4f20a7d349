// Matching the ancestry components of different runs, so that component k
// means the same population in every file and plot: across the repeats of
// one K (aligned to the best run, as CLUMPP does) and from one K to the next
// (each K's components keep the colours of K - 1's, as pong chains K).
#ifndef TARNIX_REPORT_CLUSTER_ALIGNMENT_H
#define TARNIX_REPORT_CLUSTER_ALIGNMENT_H

#include <cstddef>
#include <vector>

#include "ancestry_matrix.h"

namespace tarnix {

// CLUMPP's G' similarity of two Q matrices of the same shape, taken as they
// stand (no reordering): 1 - ||A - B||_F / sqrt(2 I), for I individuals.
// 1 means identical, 0 as far apart as two sets of simplex rows can be
// (sqrt(2) per row). Jakobsson & Rosenberg (2007), Bioinformatics 23:1801.
double gprime_similarity(const AncestryMatrix &a, const AncestryMatrix &b);

// The column order that best matches `run` to `reference` (same
// individuals): entry c is the
// column of `run` that becomes column c. The first reference.components
// entries minimise the summed squared distance between matched columns
// (Hungarian method), which for equal K is the order of greatest G'; the
// columns left over follow in their original order. When `run` has fewer
// columns, they follow the order of the reference columns they match.
std::vector<size_t> match_columns(const AncestryMatrix &reference, const AncestryMatrix &run);

// Composition: the order that applies `first`, then `second` to the result.
std::vector<size_t> compose_orders(const std::vector<size_t> &first, const std::vector<size_t> &second);

// The repeats of one K, each aligned to the best run.
struct RepeatAlignment {
    std::vector<std::vector<size_t>> orders;  // per run: its column order onto the best run
    std::vector<double> similarity;           // per run: G' to the best run after alignment
    std::vector<size_t> mode;                 // per run: its mode; the best run's mode is 0
    size_t modes = 0;                         // number of distinct modes
};

// Aligns every run to runs[best] and groups runs into modes: two runs are
// in one mode when their G' after aligning the pair is at least `threshold`,
// and modes are the connected groups of that relation. Modes are numbered
// from the best run's, then by their first run. All runs have one shape.
RepeatAlignment align_repeats(const std::vector<AncestryMatrix> &runs, size_t best, double threshold);

// For results of increasing K (each aligned within its K already), the
// column order of each so that its components keep the order of the
// previous one after that one is reordered; the first keeps its own order.
std::vector<std::vector<size_t>> chain_across_k(const std::vector<AncestryMatrix> &by_k);

}  // namespace tarnix

#endif
