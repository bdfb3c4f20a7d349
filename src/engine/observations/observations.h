// The observations a fit reads, one block of markers at a time, chosen once
// per run. The passes (marker classification, the EM update, the Newton
// updates) ask the source for each block's terms through one virtual call
// per block; each kind of observation brings its own kernels, so no kernel
// asks per genotype what it is reading. Hard calls (hard_calls.h) are one
// kind; genotype likelihoods are meant to be another.
#ifndef TARNIX_ENGINE_OBSERVATIONS_H
#define TARNIX_ENGINE_OBSERVATIONS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "content_hash.h"
#include "kernel_args.h"
#include "marker_kind.h"

namespace tarnix {

// A worker's buffer for presenting a block (MarkerBlocks keeps one per worker).
struct BlockScratch {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> words;  // genotype-likelihood rows
};

// Every block method takes the block as markers [m0, m0 + n) of the source
// (n >= 1) and the point with P and skip starting at marker m0; outputs
// indexed by marker start at the block's first marker too. Methods are const
// and may run concurrently with distinct scratch buffers.
class Observations {
  public:
    virtual ~Observations() = default;
    virtual size_t n_individuals() const = 0;
    virtual size_t n_markers() const = 0;

    // The EM kernel's contract (em_block in em_kernel.h) over the block.
    virtual void em(const PointArgs &p, size_t m0, size_t n, double *P_new, double *T, double *loglik,
                    BlockScratch *scratch) const = 0;
    // The Newton kernels' contracts (newton_kernel.h) over the block.
    virtual void q_derivatives(const PointArgs &p, size_t m0, size_t n, double *G, double *H, double *loglik,
                               BlockScratch *scratch) const = 0;
    virtual void p_derivatives(const PointArgs &p, size_t m0, size_t n, double *G, double *H,
                               BlockScratch *scratch) const = 0;
    // Whether q_derivatives honours PointArgs::hessian_diagonal; a source
    // that does not is always asked for the full Hessians.
    virtual bool reduced_curvature() const { return false; }

    // Classifies the block's markers into kinds[0..n); adds to calls[i] each
    // individual's observations at its polymorphic markers, to held[0] the
    // number of its other markers and to held[1] the observations there
    // (each contributing 2 ln(1 - eps) to the log-likelihood). With
    // `p_fixed` (P given, not estimated) a marker that shows one allele
    // still informs Q and counts as polymorphic; only markers without any
    // observation are held.
    virtual void classify(size_t m0, size_t n, bool p_fixed, MarkerKind *kinds, int64_t *calls, int64_t *held,
                          BlockScratch *scratch) const = 0;

    // The block's genotypes centred on their own marker's mean, for the
    // start values' low-rank sketch: row j (n rows, `stride` apart) holds
    // g_ij - 2 f_j for individual i < n_individuals(), with g the count of
    // the second allele and f_j that allele's frequency among the marker's
    // calls, and 0 where the call is missing and in the padding up to
    // stride; freq[j] receives f_j (0 without calls) and, when `called` is
    // not null, called[j * stride + i] 1 where individual i has a call
    // (an informative entry) and 0 elsewhere. False when the source has no
    // such counts (the caller then starts at random).
    virtual bool centred_counts(size_t m0, size_t n, size_t stride, double *E, double *freq, uint8_t *called,
                                BlockScratch *scratch) const
    {
        (void)m0, (void)n, (void)stride, (void)E, (void)freq, (void)called, (void)scratch;
        return false;
    }

    // Feeds the content of every marker, in order, to *h; equal content
    // gives the same digest whatever the source's layout.
    virtual void add_content(ContentHash *h) const = 0;
};

// The end of a row of Observations::centred_counts: e[0..I) holds each
// individual's count, or a negative value where it has no call; each count
// becomes count - mean, a missing entry and the padding up to stride 0,
// and called (when not null) 1 at the calls and 0 elsewhere.
inline void centre_counts_row(size_t I, size_t stride, double mean, double *e, uint8_t *called)
{
    if (called != nullptr) {
        for (size_t i = 0; i < I; i++) called[i] = e[i] >= 0.0;
        std::fill(called + I, called + stride, uint8_t{0});
    }
    for (size_t i = 0; i < I; i++) e[i] = e[i] >= 0.0 ? e[i] - mean : 0.0;
    std::fill(e + I, e + stride, 0.0);
}

}  // namespace tarnix

#endif
