// The two half-sweeps of the factorisation refinement, reorganised for speed
// with every rounding kept: the genotype codes are read in blocks, and many
// independent sums advance together so that none waits on another, while
// each sum still adds its terms, every product rounded, in ascending index
// order from 0.0.
#ifndef TARNIX_FACTORKERNEL_H
#define TARNIX_FACTORKERNEL_H

#include <cstdint>

#include "cpu_features.h"
#include "genotype.h"

// G = A * A^T for A with K rows of N entries: every pair's sum advances in
// the same pass over n, each still in ascending n. Same result as outmult.
void outmult_fast(double **A, int32_t K, int64_t N, double **G);

// The P half-sweep: for every marker m, P[.][m] is updated with numerators
// (sum_i Q[k][i] x(i, m)) / markcount[m] * I and denominators gram * P[.][m],
// exactly as the per-marker kernels do, on the instruction set of
// tarnix::simd_level(). gram must hold Q Q^T; num and den
// are K-long scratch.
void update_P_fast(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *markcount, double **P, double **Q,
                   double **gram, double *num, double *den);

// The Q half-sweep over individuals with pure[i] == -1, with numerators
// (sum_m P[k][m] x(i, m)) / indcount[i] * M. gram must hold P P^T; num and
// den are K-long scratch.
void update_Q_fast(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *indcount, double **P, double **Q,
                   const int32_t *pure, double **gram, double *num, double *den);

// update_P_fast / update_Q_fast on a chosen instruction set, for tests and
// benchmarks; all give the same bits and differ only in speed. level must
// not exceed tarnix::cpu_simd_level().
void update_P_isa(tarnix::SimdLevel level, int64_t M, int64_t I, int32_t K, genomat G, const int32_t *markcount,
                  double **P, double **Q, double **gram, double *num, double *den);
void update_Q_isa(tarnix::SimdLevel level, int64_t M, int64_t I, int32_t K, genomat G, const int32_t *indcount,
                  double **P, double **Q, const int32_t *pure, double **gram, double *num, double *den);

#endif
