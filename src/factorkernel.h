// The two half-sweeps of the factorisation refinement, reorganised for speed
// with every rounding kept: the genotype codes are read row by row, and
// many independent sums advance together so that none waits on another,
// while each sum still adds its terms in ascending index order.
#ifndef TARNIX_FACTORKERNEL_H
#define TARNIX_FACTORKERNEL_H

#include <cstdint>

#include "genotype.h"

// G = A * A^T for A with K rows of N entries: every pair's sum advances in
// the same pass over n, each still in ascending n. Same result as outmult.
void outmult_fast(double **A, int32_t K, int64_t N, double **G);

// The P half-sweep: for every marker m, P[.][m] is updated with numerators
// (sum_i Q[k][i] x(i, m)) / markcount[m] * I and denominators gram * P[.][m],
// exactly as the per-marker kernels do. gram must hold Q Q^T; num and den
// are K-long scratch.
void update_P_fast(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *markcount, double **P, double **Q,
                   double **gram, double *num, double *den);

// The Q half-sweep over individuals with pure[i] == -1, with numerators
// (sum_m P[k][m] x(i, m)) / indcount[i] * M. gram must hold P P^T; num and
// den are K-long scratch.
void update_Q_fast(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *indcount, double **P, double **Q,
                   const int32_t *pure, double **gram, double *num, double *den);

#endif
