/*
 * Hides one fold of genotype likelihoods from a refit and then scores the fitted Q and P on the
 * hidden triples. FoldMaskedGlRows supplies the rows for the fit, and fold_gl_error sums
 * gl_predictive_error over the same fold. Both must be given the same seed, folds, fold and
 * first_marker, or the score would include triples that the fit had seen.
 */
#include "gl_cross_validation.h"

#include <algorithm>
#include <cmath>


namespace tarnix {

FoldMaskedGlRows::FoldMaskedGlRows(const PackedLikelihoods &source, size_t first_marker, uint64_t seed, int folds,
                                   int fold, ThreadPool *pool)
    : source_(source),
      mask_(source.n_markers(), source.n_individuals(), first_marker, seed, folds, fold, pool,
            [&source](size_t j, uint8_t *observed) {
                const uint32_t *row = source.row(j);
                for (size_t i = 0; i < source.n_individuals(); i++) observed[i] = !gl_is_flat(row[i]);
            })
{
}

// The pointer leads into *scratch, so it holds only until the caller next changes that vector.
const uint32_t *FoldMaskedGlRows::rows(size_t m0, size_t m1, std::vector<uint32_t> *scratch) const
{
    const size_t I = source_.n_individuals();
    scratch->resize((m1 - m0) * I);
    uint32_t *out = scratch->data();
    for (size_t j = m0; j < m1; j++, out += I) {
        const uint32_t *row = source_.row(j);
        const uint8_t *bits = mask_.row(j);
        // The mask has one bit per individual, lowest bit first: individual 10 is bit 2 of byte 1.
        for (size_t i = 0; i < I; i++) out[i] = (bits[i >> 3] >> (i & 7)) & 1u ? kGlFlat : row[i];
    }
    return scratch->data();
}

double gl_predictive_error(uint32_t word, double h)
{
    // Keeps the logarithm finite: a certain h^2 genotype at h = 0 would have probability 0, but
    // here gets 1e-24, an error of about 55.3.
    h = std::clamp(h, 1e-12, 1.0 - 1e-12);
    double w[3];
    decode_gl(word, w);
    const double s = w[0] + 0.5 * w[1] + w[2];
    // The decoded w[1] already carries the 2 of 2h(1-h), so that factor is absent here and s takes
    // half of w[1].
    const double p = (w[0] * (1 - h) * (1 - h) + w[1] * h * (1 - h) + w[2] * h * h) / s;
    return -std::log(p);
}

FoldDeviance fold_gl_error(const PackedLikelihoods &rows, size_t first_marker, size_t block, uint64_t seed,
                           int folds, int fold, const std::vector<double> &Q, const std::vector<double> &P, int K,
                           ThreadPool *pool)
{
    const size_t k = static_cast<size_t>(K), I = rows.n_individuals();
    return sum_fold_blocks(first_marker, rows.n_markers(), block, pool,
                           [&](size_t j0, size_t j1, BlockScratch *, double *error, int64_t *n) {
                               for (size_t j = j0; j < j1; j++) {
                                   const uint32_t *row = rows.row(j);
                                   for (size_t i = 0; i < I; i++) {
                                       // The fold depends on the marker's index in the whole data,
                                       // while rows and P are indexed from 0 within this part.
                                       if (gl_is_flat(row[i]) || cv_fold(seed, first_marker + j, i, folds) != fold)
                                           continue;
                                       double h = 0.0;
                                       for (size_t c = 0; c < k; c++) h += Q[i * k + c] * P[j * k + c];
                                       *error += gl_predictive_error(row[i], h);
                                       ++*n;
                                   }
                               }
                           });
}

}  // namespace tarnix
