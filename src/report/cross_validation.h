// Cross-validation as ADMIXTURE does it (Alexander & Lange 2011): the
// observed genotypes are split at random into V folds; each fold in turn is
// masked, the model refitted, and the masked genotypes predicted. The error
// is the mean binomial deviance of the masked genotypes against their
// predicted dosage (docs/analysis.md gives the formula).
#ifndef TARNIX_REPORT_CROSS_VALIDATION_H
#define TARNIX_REPORT_CROSS_VALIDATION_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "genotype_store.h"

namespace tarnix {

// The fold (0..folds-1) of genotype (marker, individual): a hash of the
// seed and the position, so it is the same for every K and every thread
// count, and needs no table. Folds are equal in expectation, not exactly.
int cv_fold(uint64_t seed, size_t marker, size_t individual, int folds);

// A copy of `full` in which the observed genotypes of `fold` are missing.
// *masked receives their number.
PackedGenotypes mask_fold(const PackedGenotypes &full, uint64_t seed, int folds, int fold, int64_t *masked);

// One masked genotype's deviance: g ln(g / mu) + (2 - g) ln((2 - g) / (2 - mu)),
// with 0 ln 0 = 0; g in {0, 1, 2} copies of A2, mu the predicted dosage in (0, 2).
double genotype_deviance(int g, double mu);

// Sum of genotype_deviance over the observed genotypes of `fold` in `full`,
// predicted from Q (I x K, row-major) and P (M x K, row-major, frequency of
// A2) as mu = 2 sum_k Q[i][k] P[j][k]; *entries receives their number.
double fold_deviance(const PackedGenotypes &full, uint64_t seed, int folds, int fold, const std::vector<double> &Q,
                     const std::vector<double> &P, int K, int64_t *entries);

}  // namespace tarnix

#endif
