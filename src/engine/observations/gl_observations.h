// Genotype likelihoods as the fit's observations: GL rows (gl_rows.h), read
// by the kernels of gl_kernel.h. The GL counterpart of HardCalls.
#ifndef TARNIX_ENGINE_GL_OBSERVATIONS_H
#define TARNIX_ENGINE_GL_OBSERVATIONS_H

#include "gl_kernel.h"
#include "gl_rows.h"
#include "observations.h"

namespace tarnix {

class GlObservations final : public Observations {
  public:
    // `rows` must outlive this.
    explicit GlObservations(const GlRows &rows) : rows_(rows) {}
    size_t n_individuals() const override { return rows_.n_individuals(); }
    size_t n_markers() const override { return rows_.n_markers(); }
    void em(const PointArgs &p, size_t m0, size_t n, double *P_new, double *T, double *loglik,
            BlockScratch *scratch) const override;
    void q_derivatives(const PointArgs &p, size_t m0, size_t n, double *G, double *H, double *loglik,
                       BlockScratch *scratch) const override;
    void p_derivatives(const PointArgs &p, size_t m0, size_t n, double *G, double *H,
                       BlockScratch *scratch) const override;
    bool reduced_curvature() const override { return true; }
    // Each informative entry's expected second-allele count given the
    // marker's frequency, estimated from the entries by EM.
    bool centred_counts(size_t m0, size_t n, size_t stride, double *E, double *freq, uint8_t *called,
                        BlockScratch *scratch) const override;
    // An individual's observations are its informative (not flat) entries.
    // A marker with none is held (no_call); one whose informative entries
    // all allow A1/A1 alone (weights (1, 0, 0)) is held as only_first, and
    // as only_second for (0, 0, 1): each such entry adds 2 ln(1 - eps), as
    // a one-allele marker's calls do. With `p_fixed` any informative entry
    // makes the marker used.
    void classify(size_t m0, size_t n, bool p_fixed, MarkerKind *kinds, int64_t *calls, int64_t *held,
                  BlockScratch *scratch) const override;
    // The words in marker order, little-endian, behind a tag that keeps a
    // GL digest from ever equalling a genotype one.
    void add_content(ContentHash *h) const override;

  private:
    GlKernelArgs block(const PointArgs &p, size_t m0, size_t n, BlockScratch *scratch) const;
    const GlRows &rows_;
};

}  // namespace tarnix

#endif
