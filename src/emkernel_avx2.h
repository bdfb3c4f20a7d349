// The EM marker sweep vectorised over four markers (AVX2), for CPUs that
// have it; same contract and same bits as EMsweep in emkernel.h.
#ifndef TARNIX_EMKERNEL_AVX2_H
#define TARNIX_EMKERNEL_AVX2_H

#include <cstdint>

#include "genotype.h"

// True when this CPU runs AVX2 and FMA code (the log uses both).
bool avx2_available();

// True when EMsweep_avx2 takes this K (1 to 16); others take the portable
// sweep.
bool EMsweep_avx2_handles(int32_t K);

// As EMsweep; needs avx2_available() and EMsweep_avx2_handles(K).
double EMsweep_avx2(int32_t K, genomat G, double **P, double **Qnew, double **Qold, int32_t t, int64_t m0,
                    int64_t m1, int64_t I, const int32_t *pure, double L);

#endif
