// The EM marker sweep, reorganised for speed with every rounding kept: the
// genotype matrix is walked in blocks of markers, individual by individual
// within a block (so each row's codes are read contiguously and each Q
// column stays in registers), while every sum still runs in its documented
// order.
#ifndef TARNIX_EMKERNEL_H
#define TARNIX_EMKERNEL_H

#include <cstdint>

#include "genotype.h"

// Same contract as EMsweep (tarnixSNP.h): markers m0 <= m < m1, tallies into
// Qnew and P, returns L plus the log-likelihood terms in marker-then-
// individual order. A and B receive the last marker's tallies.
double em_sweep_blocked(int32_t K, genomat G, double **P, double **Qnew, double **Qold, double *A, double *B,
                        int32_t t, int64_t m0, int64_t m1, int64_t I, const int32_t *pure, double L);

#endif
