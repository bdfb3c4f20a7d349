/*
 * Computes the Gram matrix of a K-row factor and routes the P and Q half-sweeps to the build for a
 * SIMD level. The _fast entries read the level and pass it to the _isa entries, whose switch picks
 * the AVX-512, AVX2 or portable version. A half-sweep takes its Gram matrix ready made, in the
 * form outmult_fast produces: from Q before updating P, from P before updating Q.
 */
#include "factorkernel.h"

#include <cstddef>
#include <vector>

#include "cpu_features.h"
#include "factorkernel_scalar.h"

void outmult_fast(double **A, int32_t K, int64_t N, double **G)
{
    // Only pairs with a <= b are summed, as the product is symmetric: K = 3 gives 3 * 4 / 2 = 6.
    const size_t pairs = (size_t)K * (size_t)(K + 1) / 2;
    std::vector<double> s(pairs, 0.0);
    std::vector<const double *> ra(pairs), rb(pairs);
    size_t x = 0;
    for (int32_t a = 0; a < K; a++)
        for (int32_t b = a; b < K; b++, x++) ra[x] = A[a], rb[x] = A[b];
    // With n outermost, consecutive additions go to different sums; pairs outermost would make
    // each addition wait for the previous one.
    for (int64_t n = 0; n < N; n++)
        for (x = 0; x < pairs; x++) s[x] += ra[x][n] * rb[x][n];
    x = 0;
    // Must visit pairs in the order that filled ra and rb, since x alone links a sum to its cell.
    for (int32_t a = 0; a < K; a++)
        for (int32_t b = a; b < K; b++, x++) G[a][b] = G[b][a] = s[x];
}

// Shares scalar_update_P with update_P_avx2, so an edit there changes both levels.
void update_P_portable(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *markcount, double **P, double **Q,
                       double **gram, double *num, double *den)
{
    scalar_update_P(M, I, K, G, markcount, P, Q, gram, num, den);
}

void update_Q_portable(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *indcount, double **P, double **Q,
                       const int32_t *pure, double **gram, double *num, double *den)
{
    scalar_update_Q(M, I, K, G, indcount, P, Q, pure, gram, num, den);
}

void update_P_isa(tarnix::SimdLevel level, int64_t M, int64_t I, int32_t K, genomat G, const int32_t *markcount,
                  double **P, double **Q, double **gram, double *num, double *den)
{
    // The level is taken as given, with no check against the CPU.
    switch (level) {
    case tarnix::SimdLevel::avx512: return update_P_avx512(M, I, K, G, markcount, P, Q, gram, num, den);
    case tarnix::SimdLevel::avx2: return update_P_avx2(M, I, K, G, markcount, P, Q, gram, num, den);
    default: return update_P_portable(M, I, K, G, markcount, P, Q, gram, num, den);
    }
}

void update_Q_isa(tarnix::SimdLevel level, int64_t M, int64_t I, int32_t K, genomat G, const int32_t *indcount,
                  double **P, double **Q, const int32_t *pure, double **gram, double *num, double *den)
{
    switch (level) {
    case tarnix::SimdLevel::avx512: return update_Q_avx512(M, I, K, G, indcount, P, Q, pure, gram, num, den);
    case tarnix::SimdLevel::avx2: return update_Q_avx2(M, I, K, G, indcount, P, Q, pure, gram, num, den);
    default: return update_Q_portable(M, I, K, G, indcount, P, Q, pure, gram, num, den);
    }
}

void update_P_fast(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *markcount, double **P, double **Q,
                   double **gram, double *num, double *den)
{
    update_P_isa(tarnix::simd_level(), M, I, K, G, markcount, P, Q, gram, num, den);
}

void update_Q_fast(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *indcount, double **P, double **Q,
                   const int32_t *pure, double **gram, double *num, double *den)
{
    update_Q_isa(tarnix::simd_level(), M, I, K, G, indcount, P, Q, pure, gram, num, den);
}
