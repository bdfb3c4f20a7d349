// Hard genotype calls as the fit's observations: 2-bit rows (CallRows),
// read by the kernels of em_kernel.h and newton_kernel.h.
#ifndef TARNIX_ENGINE_HARD_CALLS_H
#define TARNIX_ENGINE_HARD_CALLS_H

#include "call_rows.h"
#include "observations.h"

namespace tarnix {

class HardCalls final : public Observations {
  public:
    // `rows` must outlive this.
    explicit HardCalls(const CallRows &rows) : rows_(rows) {}
    size_t n_individuals() const override { return rows_.n_individuals(); }
    size_t n_markers() const override { return rows_.n_markers(); }
    void em(const PointArgs &p, size_t m0, size_t n, double *P_new, double *T, double *loglik,
            BlockScratch *scratch) const override;
    void q_derivatives(const PointArgs &p, size_t m0, size_t n, double *G, double *H, double *loglik,
                       BlockScratch *scratch) const override;
    void p_derivatives(const PointArgs &p, size_t m0, size_t n, double *G, double *H,
                       BlockScratch *scratch) const override;
    bool reduced_curvature() const override { return true; }
    // A marker seen with only one allele (or none) is held; an individual's
    // observations are its non-missing calls.
    void classify(size_t m0, size_t n, bool p_fixed, MarkerKind *kinds, int64_t *calls, int64_t *held,
                  BlockScratch *scratch) const override;
    bool centred_counts(size_t m0, size_t n, size_t stride, double *E, double *freq, uint8_t *called,
                                BlockScratch *scratch) const override;
    // The rows' bytes in marker order: for a stored matrix, the digest of
    // its whole byte block.
    void add_content(ContentHash *h) const override;

  private:
    KernelArgs block(const PointArgs &p, size_t m0, size_t n, BlockScratch *scratch) const;
    const CallRows &rows_;
};

}  // namespace tarnix

#endif
