// The kernels over genotype likelihoods (GL words, gl_store.h): the EM
// update and the Newton derivatives of the log-likelihood
//   sum_ij ln f_ij,  f = w0 (1-h)^2 + w1 h (1-h) + w2 h^2,  h = sum_k q_ik p_kj
// with the stored weights w (flat entries skipped: they add nothing).
//
// At the current h each entry's posterior genotype gives the expected copies
// of A2, g~ = (w1 h (1-h) + 2 w2 h^2) / f, and of A1, c~ = 2 - g~. Then
//   d ln f / dh = g~ / h - c~ / (1 - h),
// so the gradient is the genotype model's with g~ in place of g: in the Q
// row (on the simplex, 1 - h = sum_k q_k (1 - p_k)) a p_k + b (1 - p_k) with
// a = g~ / h, b = c~ / (1 - h), and in the P row q_k (a - b). The EM update
// is NGSadmix's: the genotype EM with expected counts. The curvature the
// Newton maps use is each entry's true one, kappa = -d^2 ln f / dh^2 = (g~/h -
// c~/(1-h))^2 - 2 (w0 - w1 + w2) / f, where it is positive and 0 where ln f
// is convex in h: q_k q_l max(kappa, 0) for P, and for Q the weights alpha of
// p_k p_l and beta of (1-p_k)(1-p_l) with alpha + beta = max(kappa, 0) (on the
// simplex only the sum counts). The EM surrogate's curvature, g~/h^2 and
// c~/(1-h)^2 (Lange's EM gradient), exceeds the true one by the missing
// information Var(g) (1/h + 1/(1-h))^2 and took nearly twice the iterations
// where the GLs are vague. Every entry's matrix is positive semidefinite, so
// no row needs a check; with indicator weights (hard calls) kappa is the
// genotype model's curvature. The fixed points are those of the likelihood;
// the engine's safeguard undoes any step that lowers it.
#ifndef TARNIX_ENGINE_GL_KERNEL_H
#define TARNIX_ENGINE_GL_KERNEL_H

#include <cstddef>
#include <cstdint>

#include "cpu_features.h"
#include "kernel_args.h"

namespace tarnix {

// The point and a block of GL rows: marker j's words at words + j * row_words.
struct GlKernelArgs : PointArgs {
    const uint32_t *words = nullptr;
    size_t row_words = 0;
};

// The contracts of em_block, q_derivatives and p_derivatives (em_kernel.h,
// newton_kernel.h) with the expected counts g~, c~ in place of g, 2 - g and
// ln f as each entry's log-likelihood.
// The path is chosen once by simd_level(); the paths agree up to rounding.
void gl_em_block(const GlKernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik);
void gl_q_derivatives(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik);
void gl_p_derivatives(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H);

// With the path chosen explicitly (tests, benchmarks); `level` must not
// exceed cpu_simd_level().
void gl_em_block_at(SimdLevel level, const GlKernelArgs &a, size_t j0, size_t j1, double *P_new, double *T,
                    double *loglik);
void gl_q_derivatives_at(SimdLevel level, const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H,
                         double *loglik);
void gl_p_derivatives_at(SimdLevel level, const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H);

// The reference: one individual at a time, the C library's logarithm.
void gl_em_block_reference(const GlKernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik);
void gl_q_derivatives_reference(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik);
void gl_p_derivatives_reference(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H);

// Per instruction-set entry points (gl_kernel_avx2.cpp, gl_kernel_avx512.cpp).
void gl_em_block_avx2(const GlKernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik);
void gl_q_derivatives_avx2(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik);
void gl_p_derivatives_avx2(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H);
void gl_em_block_avx512(const GlKernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik);
void gl_q_derivatives_avx512(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik);
void gl_p_derivatives_avx512(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H);

// One entry at h (0 < h < 1): its f and expected counts; false for a flat
// entry (nothing to add).
bool gl_entry(uint32_t word, double h, double *f, double *g, double *c);

}  // namespace tarnix

#endif
