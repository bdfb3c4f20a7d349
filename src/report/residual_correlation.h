// Goodness of fit as evalAdmix measures it (Garcia-Erill & Albrechtsen
// 2020, Mol Ecol Resour 20:936): the correlation between individuals of the
// residuals of their genotypes under the fitted Q and P. Where the model
// fits, residuals of two individuals are independent and the correlation is
// near 0; a population that the K components do not capture shows as a
// block of positive correlation.
#ifndef TARNIX_REPORT_RESIDUAL_CORRELATION_H
#define TARNIX_REPORT_RESIDUAL_CORRELATION_H

#include <cstddef>
#include <vector>

#include "genotype_store.h"
#include "status.h"
#include "thread_pool.h"

namespace tarnix {

// For each individual i and observed genotype g_ij (copies of the second
// allele), the residual r_ij = g_ij - 2 sum_k q_ik p(-i)_kj, where P(-i) is P
// after one EM step with Q fixed over every individual but i, started from
// the fitted P: p(-i)_kj = (A_kj - a_ikj) / (A_kj - a_ikj + B_kj - b_ikj),
// A and B the step's sums over all individuals and a, b individual i's
// terms, so that i's own genotypes do not pull its expectation towards
// them. (evalAdmix runs several such steps; one step is the exact
// leave-one-out of its first.) Then *corr (I x I, row-major) holds
// Pearson's correlation of r_i and r_l over the markers observed in both,
// NaN on the diagonal and where fewer than two markers or no variance
// remain.
// `q` is I x K, `p` markers x K, both row-major, as the engine's fit gives
// them. The pairwise sums are matrix products (R R^T) over blocks of
// markers on `pool`'s workers; missing genotypes, few as a rule, enter as
// sparse corrections. Fails on a shape mismatch.
Status residual_correlation(const PackedGenotypes &g, const std::vector<double> &q, const std::vector<double> &p,
                            size_t K, ThreadPool *pool, std::vector<double> *corr);

}  // namespace tarnix

#endif
