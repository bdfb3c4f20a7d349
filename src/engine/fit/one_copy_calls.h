// Hard calls where some are of one copy: males on the chromosomes they
// carry once (X, Y with --haploid). Such a call is one allele drawn with
// frequency h, so it adds g/2 ln h + (1 - g/2) ln(1 - h), half of what a
// homozygous diploid call adds; every derivative is halved with it. The
// markers of diploid calls only go to the hard-call kernels unchanged;
// markers with one-copy calls (a few per cent of a genome) go through a
// plain loop that weighs each call.
#ifndef TARNIX_ENGINE_ONE_COPY_CALLS_H
#define TARNIX_ENGINE_ONE_COPY_CALLS_H

#include <cstdint>
#include <vector>

#include "call_rows.h"
#include "fit.h"
#include "hard_calls.h"
#include "observations.h"

namespace tarnix {

class OneCopyCalls final : public Observations {
  public:
    // `rows` (which must outlive this) read as hard calls; marker_one_copy
    // per row of `rows`, individual_one_copy per individual.
    OneCopyCalls(const CallRows &rows, std::vector<uint8_t> marker_one_copy, std::vector<uint8_t> individual_one_copy);
    size_t n_individuals() const override { return rows_.n_individuals(); }
    size_t n_markers() const override { return rows_.n_markers(); }
    void em(const PointArgs &p, size_t m0, size_t n, double *P_new, double *T, double *loglik,
            BlockScratch *scratch) const override;
    void q_derivatives(const PointArgs &p, size_t m0, size_t n, double *G, double *H, double *loglik,
                       BlockScratch *scratch) const override;
    void p_derivatives(const PointArgs &p, size_t m0, size_t n, double *G, double *H,
                       BlockScratch *scratch) const override;
    // As the hard calls' (a monomorphic marker's constant counts each call
    // as diploid: 2 ln(1 - eps), a few times 1e-5 per call).
    void classify(size_t m0, size_t n, bool p_fixed, MarkerKind *kinds, int64_t *calls, int64_t *held,
                  BlockScratch *scratch) const override;
    // As the hard calls': a one-copy call counts as the homozygote it is
    // stored as, which serves the start's sketch of the main directions.
    bool centred_counts(size_t m0, size_t n, size_t stride, double *E, double *freq, uint8_t *called,
                        BlockScratch *scratch) const override
    {
        return diploid_.centred_counts(m0, n, stride, E, freq, called, scratch);
    }
    // The calls' bytes, then which calls are of one copy.
    void add_content(ContentHash *h) const override;

  private:
    // Calls f(a, b, one_copy) for each run [a, b) of the block's markers
    // [0, n) of one kind, in order.
    template <class F>
    void runs(size_t m0, size_t n, F f) const;
    // Runs one_copy(a, b, ll) or diploid(a, b, ll) on each run and sets
    // *loglik (when not null) to the sum of the runs' log-likelihoods.
    template <class OneCopy, class Diploid>
    void summed(size_t m0, size_t n, double *loglik, OneCopy one_copy, Diploid diploid) const;
    // The call in `row` of the point's individual i (individual
    // p.i_begin + i of the rows; a marker with frequencies pj): false
    // when missing, else its copies of A2 (g), its weight (w: 1, or 1/2 for
    // one copy) and the model's frequency h of A2 for it.
    bool call(const PointArgs &p, const uint8_t *row, const double *pj, size_t i, double *g, double *w,
              double *h) const;
    // The plain weighted loop over markers [m0, m0 + n), all of one copy
    // for males: EM terms (P_new, T) and/or Newton terms in Q (G, H), loglik.
    void weighted(const PointArgs &p, size_t m0, size_t n, double *P_new, double *T, double *G, double *H,
                  double *loglik, BlockScratch *scratch) const;

    const CallRows &rows_;
    HardCalls diploid_;
    std::vector<uint8_t> marker_, individual_;
};

// Fits the hard calls of `rows` under options.marker_one_copy /
// individual_one_copy (a row j of `rows` is store marker picked[j], or j
// when picked is null): through OneCopyCalls when any is set, the hard
// calls otherwise. Everything else as fit().
Status fit_calls(const CallRows &rows, const FitOptions &options, const StartValues *start, FitResult *result,
                 ProgressSink *progress, const FitHooks &hooks = FitHooks(), const std::vector<size_t> *picked = nullptr);

}  // namespace tarnix

#endif
