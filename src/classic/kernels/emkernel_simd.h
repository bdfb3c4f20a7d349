// The EM marker sweep vectorised over markers, for CPUs that have AVX2 or
// AVX-512; same contract and same bits as EMsweep in emkernel.h. Each
// lives in a translation unit built with its own instruction set's flags.
#ifndef TARNIX_EMKERNEL_SIMD_H
#define TARNIX_EMKERNEL_SIMD_H

#include <cstdint>

#include "genotype.h"

// The largest K the vector sweeps take (their per-population vectors live
// in fixed arrays); larger K takes the portable sweep.
constexpr int32_t MAX_VEC_K = 16;

// True when the vector sweeps take this K (1 to MAX_VEC_K).
bool EMsweep_vec_handles(int32_t K);

// As EMsweep; each needs its instruction set (tarnix::cpu_simd_level() at
// least avx2, avx512) and EMsweep_vec_handles(K).
double EMsweep_avx2(int32_t K, genomat G, double **P, double **Qnew, double **Qold, int32_t t, int64_t m0,
                    int64_t m1, int64_t I, const int32_t *pure, double L);
double EMsweep_avx512(int32_t K, genomat G, double **P, double **Qnew, double **Qold, int32_t t, int64_t m0,
                      int64_t m1, int64_t I, const int32_t *pure, double L);

#endif
