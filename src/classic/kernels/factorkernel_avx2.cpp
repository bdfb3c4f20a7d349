// The plain C++ half-sweeps of factorkernel_scalar.h built with -mavx2, so
// that the compiler vectorises their independent sums four doubles wide.
// Entered only when simd_level() reports AVX2. No -mfma: the products must
// be rounded before they are added, and these loops are written in C++,
// where the compiler would otherwise be free to fuse them.
#include "factorkernel_scalar.h"

void update_P_avx2(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *markcount, double **P, double **Q,
                   double **gram, double *num, double *den)
{
    scalar_update_P(M, I, K, G, markcount, P, Q, gram, num, den);
}

void update_Q_avx2(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *indcount, double **P, double **Q,
                   const int32_t *pure, double **gram, double *num, double *den)
{
    scalar_update_Q(M, I, K, G, indcount, P, Q, pure, gram, num, den);
}
