// Cross-validation on genotype likelihoods: the informative (not flat) GL
// triples are split into V folds by the same rule as genotypes (cv_fold);
// each fold in turn is made flat, the model refitted, and the masked
// triples predicted. The held-out error is the mean negative log predictive
// probability of the masked triples,
//   -ln sum_g l~_g P(g | h),  P(g | h) = (1-h)^2, 2h(1-h), h^2,
// with each triple l~ normalised to sum 1 (so the error does not depend on
// the GLs' scale and is -ln P(g | h) for a hard call): the held-out
// log-likelihood of the model the fit maximises, a proper score that uses
// the whole triple, where a deviance of the expected genotype would discard
// the uncertainty that GLs carry (docs/analysis.md).
#ifndef TARNIX_REPORT_GL_CROSS_VALIDATION_H
#define TARNIX_REPORT_GL_CROSS_VALIDATION_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cross_validation.h"
#include "exact_sum.h"
#include "gl_rows.h"
#include "thread_pool.h"

namespace tarnix {

// The rows of `source` with the informative entries of `fold` flat, built a
// block at a time; row j is marker first_marker + j of the whole data. The
// fold's members are found once (FoldMask, on `pool` when not null).
class FoldMaskedGlRows final : public GlRows {
  public:
    FoldMaskedGlRows(const PackedLikelihoods &source, size_t first_marker, uint64_t seed, int folds, int fold,
                     ThreadPool *pool = nullptr);
    size_t n_individuals() const override { return source_.n_individuals(); }
    size_t n_markers() const override { return source_.n_markers(); }
    const uint32_t *rows(size_t m0, size_t m1, std::vector<uint32_t> *scratch) const override;

  private:
    const PackedLikelihoods &source_;
    FoldMask mask_;
};

// One masked triple's error: -ln of its predictive probability at h.
double gl_predictive_error(uint32_t word, double h);

// The summed error of one fold's triples at Q (I x K) and P (markers x K),
// as fold_deviance does for genotypes (blocks summed exactly; the result
// does not depend on the pool's size).
FoldDeviance fold_gl_error(const PackedLikelihoods &rows, size_t first_marker, size_t block, uint64_t seed,
                           int folds, int fold, const std::vector<double> &Q, const std::vector<double> &P, int K,
                           ThreadPool *pool = nullptr);

}  // namespace tarnix

#endif
