// Factorisation refinement: multiplicative non-negative least-squares
// updates of (P, Q) towards the observed allele frequencies, its kernels,
// and the writer of a K-row matrix by columns.
#ifndef TARNIX_NONNEGFACTOR_H
#define TARNIX_NONNEGFACTOR_H

#include <cstdint>

#include "genotype.h"

// Refines P (K x M) and Q (K x I) in place: 100 sweeps when flag != 0, the
// long run (with progress lines and the stop test) when flag == 0. Columns
// of individuals with pure[i] != -1 are never changed. Needs every
// indcount and markcount entry > 0. Returns the residual of the returned pair.
double nonnegfactor(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *indcount,
                    const int32_t *markcount, double **P, double **Q, const int32_t *pure, int32_t flag);

// One sweep of nonnegfactor: the P half-sweep, the clamp, the Q half-sweep
// over free individuals and the smoothing. gram is K x K, num and den are
// K-long scratch.
void factor_sweep(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *indcount, const int32_t *markcount,
                  double **P, double **Q, const int32_t *pure, double **gram, double *num, double *den);

// G = A * A^T for A with K rows of N entries (each pair summed once).
void outmult(double **A, int32_t K, int64_t N, double **G);

// out[k] = (sum_i Q[k][i] * x(i, m)) / c * s, i ascending.
void multby_col_from_genomat(double **Q, int32_t K, genomat G, int64_t I, int64_t m, int32_t c, int64_t s,
                             double *out);

// out[k] = (sum_m P[k][m] * x(i, m)) / c * s, m ascending.
void multby_row_from_genomat(double **P, int32_t K, genomat G, int64_t M, int64_t i, int32_t c, int64_t s,
                             double *out);

// out[k] = sum_{l < n} G[k][l] * X[l][j].
void multbycol(double **G, int32_t K, int32_t n, double **X, int64_t j, double *out);

// X[k][j] = (num[k] / den[k]) * X[k][j]; an entry whose num and den are
// both 0 is left as it is.
void updatecol(double **X, int32_t K, int64_t j, const double *num, const double *den);

// Clamps every entry of P (K x M) to [0.01, 0.99]; NaN stays.
void truncate(double **P, int32_t K, int64_t M);

// For each i with pure[i] == -1: adds 0.01 / K to every entry of column i,
// then divides the column by its new sum.
void normalize(double **Q, int32_t K, int64_t I, const int32_t *pure);

// sqrt((1/I) sum_i (1/M) sum_m allelect[g] * (sum_k P[k][m] Q[k][i] - freqmap[g])^2).
double resid(double **P, double **Q, genomat G, int64_t I, int64_t M, int32_t K);

// Writes X (K rows) column by column to `fn`: N lines of K values "%g ".
// A file that cannot be created or written is a stop.
void writeQ(double **X, int32_t K, int64_t N, const char *fn);

#endif
