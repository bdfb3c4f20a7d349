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

// For a pair (i, l): the residuals r_ij = g_ij - 2 sum_k q_ik p_kj of i's
// observed genotypes under the fitted P, and r(-i)_lj = g_lj - 2 sum_k q_lk
// p(-i)_kj of l's under P(-i), the fitted P re-estimated without
// individual i by `steps` EM steps with Q fixed (evalAdmix's frequency
// correction; 0 steps: the fitted P itself, which biases every pair by
// about -1/I). c(i, l) is Pearson's correlation of r_i and r(-i)_l over the
// markers observed in both. *corr (I x I, row-major) holds the symmetric
// (c(i, l) + c(l, i)) / 2, NaN on the diagonal and where either direction
// has fewer than two markers or no variance.
// `q` is I x K, `p` markers x K, both row-major, as the engine's fit gives
// them. Each individual's P(-i) and row are worked out on one of `pool`'s
// workers (null: this thread), so the result does not depend on the
// workers. The work is (steps + 1) I^2 M K. Fails on a shape mismatch or a
// negative `steps`.
Status residual_correlation(const PackedGenotypes &g, const std::vector<double> &q, const std::vector<double> &p,
                            size_t K, int steps, ThreadPool *pool, std::vector<double> *corr);

}  // namespace tarnix

#endif
