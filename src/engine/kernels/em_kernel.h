// The EM kernel: one pass over a run of markers at the current P and Q,
// giving each marker's new allele frequencies, the Q-update numerators of
// every individual, and (when asked) the log-likelihood of the current P, Q.
// One portable implementation and one per instruction set, chosen once by
// simd_level(); they agree up to rounding (the vector ones use FMA).
#ifndef TARNIX_ENGINE_EM_KERNEL_H
#define TARNIX_ENGINE_EM_KERNEL_H

#include <cstddef>
#include <cstdint>

#include "cpu_features.h"
#include "kernel_args.h"

namespace tarnix {

// For markers j0 <= j < j1 that are not skipped: writes P_new[j * K + k] (the
// EM update, bounded to [eps, 1 - eps]) and adds to T[k * i_pad + i] the sum
// over those markers of a_ij p_kj + b_ij (1 - p_kj), where a = g / h and
// b = (2 - g) / (1 - h) (zero when missing); the new Q row is proportional to
// q_ik T_ik. When loglik is not null, *loglik is set to the sum over the
// block's observed genotypes of g ln h + (2 - g) ln(1 - h).
// Skipped markers' P_new rows are not written.
void em_block(const KernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik);

// The same with the path chosen explicitly (for tests and benchmarks);
// `level` must not exceed cpu_simd_level().
void em_block_at(SimdLevel level, const KernelArgs &a, size_t j0, size_t j1, double *P_new, double *T,
                 double *loglik);

// Per instruction-set entry points (each in its own translation unit).
void em_block_portable(const KernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik);
void em_block_avx2(const KernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik);
void em_block_avx512(const KernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik);

// The new frequency of one population from its tallies A = sum_i q a and
// B = sum_i q b: p A / (p A + (1 - p) B), bounded; p itself when the marker
// gives no information (both tallies zero).
inline double updated_frequency(double p, double A, double B, double eps)
{
    const double num = p * A, den = num + (1.0 - p) * B;
    double x = den > 0.0 ? num / den : p;
    if (!(x >= eps)) x = eps;  // also catches NaN
    if (x > 1.0 - eps) x = 1.0 - eps;
    return x;
}

}  // namespace tarnix

#endif
