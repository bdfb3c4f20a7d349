// Cross-validation as ADMIXTURE does it (Alexander & Lange 2011): the
// observed genotypes are split at random into V folds; each fold in turn is
// masked, the model refitted, and the masked genotypes predicted. The error
// is the mean binomial deviance of the masked genotypes against their
// predicted dosage (docs/analysis.md gives the formula).
#ifndef TARNIX_REPORT_CROSS_VALIDATION_H
#define TARNIX_REPORT_CROSS_VALIDATION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "call_rows.h"
#include "exact_sum.h"
#include "genotype_store.h"
#include "observations.h"
#include "thread_pool.h"

namespace tarnix {

// The fold (0..folds-1) of genotype (marker, individual): a hash of the
// seed and the position, so it is the same for every K and every thread
// count, and needs no table. Folds are equal in expectation, not exactly.
int cv_fold(uint64_t seed, size_t marker, size_t individual, int folds);

// The members of one fold among M markers x I individuals, found once and
// kept as one bit per entry (applying the fold rule on every pass would
// cost a fit several times its kernels' time), for every kind's fold view:
// entry (j, i) is a member when observed(j, flags) sets flags[i] (I bytes,
// zero) and cv_fold puts it in `fold`, local marker j being marker
// first_marker + j of the whole data. Markers are spread over `pool`
// (null: this thread); no split changes a bit.
class FoldMask {
  public:
    FoldMask(size_t M, size_t I, size_t first_marker, uint64_t seed, int folds, int fold, ThreadPool *pool,
             const std::function<void(size_t, uint8_t *)> &observed);
    // Marker j's bits: bit i % 8 of byte i / 8 set for a member.
    const uint8_t *row(size_t j) const { return bits_.data() + j * row_bytes_; }

  private:
    size_t row_bytes_;
    std::vector<uint8_t> bits_;
};

// The rows of `source` in which the observed genotypes of `fold` are
// missing, built one block at a time when the fit reads them: row j is
// marker first_marker + j of the whole data, as for mask_fold, and every
// block holds the bytes mask_fold's copy would. The fold's members are
// found at construction (FoldMask, on `pool` when not null). `source` must
// outlive the view.
class FoldMaskedRows final : public CallRows {
  public:
    FoldMaskedRows(const PackedGenotypes &source, size_t first_marker, uint64_t seed, int folds, int fold,
                   ThreadPool *pool = nullptr);
    size_t n_individuals() const override { return source_.n_individuals(); }
    size_t n_markers() const override { return source_.n_markers(); }
    const uint8_t *rows(size_t m0, size_t m1, std::vector<uint8_t> *scratch) const override;

  private:
    const PackedGenotypes &source_;
    FoldMask mask_;
};

// A copy of `rows` in which the observed genotypes of `fold` are missing;
// rows[j] is marker first_marker + j of the whole data (a process of a
// sharded run holds only its range), so every process masks exactly what a
// single one would. *masked receives their number.
PackedGenotypes mask_fold(const PackedGenotypes &rows, size_t first_marker, uint64_t seed, int folds, int fold,
                          int64_t *masked);

// One masked genotype's deviance: g ln(g / mu) + (2 - g) ln((2 - g) / (2 - mu)),
// with 0 ln 0 = 0; g in {0, 1, 2} copies of A2, mu the predicted dosage in (0, 2).
double genotype_deviance(int g, double mu);

// The deviance of one fold's genotypes among `rows` (marker first_marker + j
// of the whole data at row j, as for mask_fold), read a block at a time.
struct FoldDeviance {
    // Sum of genotype_deviance, each block of `block` whole-data markers
    // summed in double in marker order and the block totals added exactly:
    // shards split on block boundaries add up to the bits of one process.
    ExactSum deviance;
    int64_t entries = 0;  // masked genotypes counted
    bool finite = true;   // false when a block's sum was not finite (Q or P broken)
};

// The summing every kind's fold error shares: block_error(j0, j1, scratch,
// &error, &entries) adds the held-out entries of local markers [j0, j1) to
// *error (in marker order) and counts them in *entries, for each block of
// `block` whole-data markers among M local markers from first_marker; the
// blocks run on `pool` (this thread when null) and are added exactly, so the
// result depends on neither the pool's size nor the shards' split.
FoldDeviance sum_fold_blocks(size_t first_marker, size_t M, size_t block, ThreadPool *pool,
                             const std::function<void(size_t, size_t, BlockScratch *, double *, int64_t *)> &block_error);

// Predicts each genotype of the fold from Q (I x K, row-major) and P (rows'
// markers x K, row-major, frequency of A2) as mu = 2 sum_k Q[i][k] P[j][k].
// The blocks run on `pool` (the calling thread alone when null); the result
// does not depend on its size.
FoldDeviance fold_deviance(const CallRows &rows, size_t first_marker, size_t block, uint64_t seed, int folds,
                           int fold, const std::vector<double> &Q, const std::vector<double> &P, int K,
                           ThreadPool *pool = nullptr);
// The same over a matrix's own rows.
FoldDeviance fold_deviance(const PackedGenotypes &rows, size_t first_marker, size_t block, uint64_t seed, int folds,
                           int fold, const std::vector<double> &Q, const std::vector<double> &P, int K,
                           ThreadPool *pool = nullptr);

}  // namespace tarnix

#endif
