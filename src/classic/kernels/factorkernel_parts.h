// Pieces every instruction set's half-sweeps share, and the entry points of
// each set's translation unit (factorkernel.cpp, factorkernel_avx2.cpp,
// factorkernel_avx512.cpp). factorkernel.cpp picks one from simd_level().
//
// Everything defined here has internal linkage: each including file gets
// its own copy, compiled with its own instruction set's flags, so the
// linker can never hand a portable caller a copy built for AVX-512.
#ifndef TARNIX_FACTORKERNEL_PARTS_H
#define TARNIX_FACTORKERNEL_PARTS_H

#include <cstdint>
#include <vector>

#include "genotype.h"
#include "nonnegfactor.h"

// The half-sweeps of factorkernel.h on one instruction set each; the _avx2
// and _avx512 ones run only on CPUs whose simd_level() reaches that set.
void update_P_portable(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *markcount, double **P, double **Q,
                       double **gram, double *num, double *den);
void update_Q_portable(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *indcount, double **P, double **Q,
                       const int32_t *pure, double **gram, double *num, double *den);
void update_P_avx2(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *markcount, double **P, double **Q,
                   double **gram, double *num, double *den);
void update_Q_avx2(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *indcount, double **P, double **Q,
                   const int32_t *pure, double **gram, double *num, double *den);
void update_P_avx512(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *markcount, double **P, double **Q,
                     double **gram, double *num, double *den);
void update_Q_avx512(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *indcount, double **P, double **Q,
                     const int32_t *pure, double **gram, double *num, double *den);

namespace {

constexpr int64_t PREFETCH_AHEAD = 8;  // rows ahead in the P half-sweep

// Updates column j of X from its numerator sums sums[k * stride] (k < K),
// scaled by / c * s as the per-column kernels do, and the Gram matrix.
inline void update_column(double **X, int32_t K, int64_t j, const double *sums, size_t stride, int32_t c, int64_t s,
                          double **gram, double *num, double *den)
{
    for (int32_t k = 0; k < K; k++) num[k] = sums[(size_t)k * stride] / (double)c * (double)s;
    multbycol(gram, K, K, X, j, den);
    updatecol(X, K, j, num, den);
}

// The free individuals, in ascending order: the Q half-sweep skips the rest.
inline std::vector<int64_t> free_individuals(int64_t I, const int32_t *pure)
{
    std::vector<int64_t> rows;
    for (int64_t i = 0; i < I; i++)
        if (pure[i] == -1) rows.push_back(i);
    return rows;
}

}  // namespace

#endif
