// The Newton kernels: one pass over a run of markers giving the gradient and
// the negative Hessian of the log-likelihood in each individual's Q row (for
// P fixed) or in each marker's P row (for Q fixed). The fit turns them into
// constrained Newton steps (newton_step.h), one block of unknowns at a time,
// as ADMIXTURE's block relaxation does. One translation unit per
// instruction set, chosen once by simd_level(); they agree up to rounding.
#ifndef TARNIX_ENGINE_NEWTON_KERNEL_H
#define TARNIX_ENGINE_NEWTON_KERNEL_H

#include <cstddef>
#include <cstdint>

#include "cpu_features.h"
#include "kernel_args.h"

namespace tarnix {

// Entries of the packed upper triangle of a K x K symmetric matrix.
constexpr size_t tri_size(size_t K) { return K * (K + 1) / 2; }

// For the markers j0 <= j < j1 that are not skipped, at (Q, P) of `a`:
// adds to G[k * i_pad + i] the gradient sum_j a_ij p_kj + b_ij (1 - p_kj)
// (a = g / h, b = (2 - g) / (1 - h); zero when missing) and to
// H[t * i_pad + i], t running over the packed upper triangle (k <= l), the
// negative Hessian sum_j g/h^2 p_kj p_lj + (2-g)/(1-h)^2 (1-p_kj)(1-p_lj)
// of the log-likelihood as a function of individual i's Q row. With
// a.hessian_diagonal only the diagonal is formed, entry k at H[k * i_pad +
// i]. When loglik is not null it is set to the block's log-likelihood at
// (Q, P).
void q_derivatives(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik);

// For the markers j0 <= j < j1 that are not skipped, at (Q, P) of `a`:
// writes G[j * K + k] = sum_i q_ik (a_ij - b_ij), the gradient in marker
// j's P row, and H[j * tri + t] = sum_i q_ik q_il (g/h^2 + (2-g)/(1-h)^2),
// its negative Hessian (packed upper triangle, tri = tri_size(K)); from K =
// 5 on the Hessian's terms are added in single precision over runs of
// individuals, each entry within a relative 1e-6 or so of its exact value.
void p_derivatives(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H);

// The same with the path chosen explicitly (tests and benchmarks); `level`
// must not exceed cpu_simd_level().
void q_derivatives_at(SimdLevel level, const KernelArgs &a, size_t j0, size_t j1, double *G, double *H,
                      double *loglik);
void p_derivatives_at(SimdLevel level, const KernelArgs &a, size_t j0, size_t j1, double *G, double *H);

// Per instruction-set entry points (each in its own translation unit).
void q_derivatives_portable(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik);
void q_derivatives_avx2(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik);
void q_derivatives_avx512(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik);
void p_derivatives_portable(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H);
void p_derivatives_avx2(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H);
void p_derivatives_avx512(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H);

}  // namespace tarnix

#endif
