// The EM marker sweep, reorganised for speed with every rounding kept: the
// genotype matrix is walked in blocks of markers, individual by individual
// within a block (so each row's codes are read contiguously and each Q
// column stays in registers), while every sum still runs in its documented
// order.
#ifndef TARNIX_EMKERNEL_H
#define TARNIX_EMKERNEL_H

#include <cstdint>

#include "cpu_features.h"
#include "genotype.h"

// The marker sweep of EMstep over markers m0 <= m < m1: tallies each
// marker's allele copies into Qnew (prepared as EMstep does: labelled
// columns copied from Qold, the others zero) and overwrites P's columns
// m0..m1-1, returning L plus the log-likelihood terms of those markers added
// in marker-then-individual order. Consecutive ranges chained through L give
// exactly the whole sweep. The tallies live in the block's own buffers.
// Runs on the instruction set of tarnix::simd_level().
double EMsweep(int32_t K, genomat G, double **P, double **Qnew, double **Qold, int32_t t,
               int64_t m0, int64_t m1, int64_t I, const int32_t *pure, double L);

// EMsweep on a chosen instruction set, for tests and benchmarks: every
// level gives the same bits. level must not exceed tarnix::cpu_simd_level();
// a K the vector code does not take runs the portable sweep.
double EMsweep_on(tarnix::SimdLevel level, int32_t K, genomat G, double **P, double **Qnew, double **Qold, int32_t t,
                  int64_t m0, int64_t m1, int64_t I, const int32_t *pure, double L);

// EMsweep without vector instructions, whatever the CPU: the path of CPUs
// without AVX2 (and of K above 16), open to tests on any machine.
double EMsweep_portable(int32_t K, genomat G, double **P, double **Qnew, double **Qold, int32_t t, int64_t m0,
                        int64_t m1, int64_t I, const int32_t *pure, double L);

#endif
