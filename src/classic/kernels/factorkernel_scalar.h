// The half-sweeps in plain C++, many independent sums advancing together so
// that the compiler can keep them in registers and vectorise across them.
// Included by factorkernel.cpp (portable flags) and factorkernel_avx2.cpp
// (-mavx2): one source, two builds. Internal linkage throughout, for the
// reason given in factorkernel_parts.h.
#ifndef TARNIX_FACTORKERNEL_SCALAR_H
#define TARNIX_FACTORKERNEL_SCALAR_H

#include <cstddef>
#include <vector>

#include "factorkernel_parts.h"
#include "kdispatch.h"

namespace {

constexpr int32_t LANES = 8;             // markers whose sums advance together in the P half-sweep
constexpr int32_t ROW_GROUP = 8;         // individuals whose sums advance together in the Q half-sweep

// Numerator sums of LANES consecutive markers j0.. (fewer at the end):
// out[k * LANES + l] = sum_i Q[k][i] x(i, j0 + l), each in ascending i. The
// sums stay in a local array (registers, for a fixed small K) while i runs.
template <int KK>
void column_sums(int64_t I, int32_t Kd, genomat G, double **Q, int64_t j0, int64_t n, double *out)
{
    const int32_t K = KK > 0 ? KK : Kd;
    double fixed[KK > 0 ? KK * LANES : 1];
    std::vector<double> heap(KK > 0 ? 0 : (size_t)(K * LANES));
    double *acc = KK > 0 ? fixed : heap.data();
    for (int32_t v = 0; v < K * LANES; v++) acc[v] = 0.0;
    for (int64_t i = 0; i < I; i++) {
        const geno_t *row = G[i] + j0;
        // Rows lie M bytes apart, a stride the hardware does not foresee.
        if (i + PREFETCH_AHEAD < I) __builtin_prefetch(G[i + PREFETCH_AHEAD] + j0);
        double x[LANES];
        // Lanes past the last marker read x = 0 and are never stored.
        for (int32_t l = 0; l < LANES; l++) x[l] = l < n ? wtfreqmap[row[l]] : 0.0;
#pragma GCC unroll 8
        for (int32_t k = 0; k < K; k++) {
            const double q = Q[k][i];
            for (int32_t l = 0; l < LANES; l++) acc[k * LANES + l] += q * x[l];
        }
    }
    for (int32_t v = 0; v < K * LANES; v++) out[v] = acc[v];
}

inline void scalar_update_P(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *markcount, double **P,
                            double **Q, double **gram, double *num, double *den)
{
    std::vector<double> acc((size_t)(K * LANES));
    for (int64_t j0 = 0; j0 < M; j0 += LANES) {
        const int64_t n = M - j0 < LANES ? M - j0 : LANES;
        with_fixed_K(K, [&](auto KK) { column_sums<KK>(I, K, G, Q, j0, n, acc.data()); });
        // Each column is updated from its own sums and the unchanged Gram
        // matrix, so updating after the group's sums is the same as before.
        for (int64_t l = 0; l < n; l++)
            update_column(P, K, j0 + l, &acc[(size_t)l], LANES, markcount[j0 + l], I, gram, num, den);
    }
}

// Numerator sums of up to ROW_GROUP individuals at once: out[k * ROW_GROUP + r]
// = sum_m P[k][m] x(rows[r], m), each in ascending m. The sums live in a
// local array (registers, for a fixed small K) while m runs.
template <int KK>
void row_sums(int64_t M, int32_t Kd, genomat G, double **P, const int64_t *rows, int32_t nr, double *out)
{
    const int32_t K = KK > 0 ? KK : Kd;
    const geno_t *r0[ROW_GROUP];
    for (int32_t r = 0; r < ROW_GROUP; r++) r0[r] = G[rows[r < nr ? r : 0]];
    double fixed[KK > 0 ? KK * ROW_GROUP : 1];
    std::vector<double> heap(KK > 0 ? 0 : (size_t)(K * ROW_GROUP));
    double *acc = KK > 0 ? fixed : heap.data();
    for (int32_t v = 0; v < K * ROW_GROUP; v++) acc[v] = 0.0;
    for (int64_t m = 0; m < M; m++) {
        double x[ROW_GROUP];
        for (int32_t r = 0; r < ROW_GROUP; r++) x[r] = wtfreqmap[r0[r][m]];
#pragma GCC unroll 8
        for (int32_t k = 0; k < K; k++) {
            const double p = P[k][m];
            for (int32_t r = 0; r < ROW_GROUP; r++) acc[k * ROW_GROUP + r] += p * x[r];
        }
    }
    for (int32_t v = 0; v < K * ROW_GROUP; v++) out[v] = acc[v];
}

inline void scalar_update_Q(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *indcount, double **P,
                            double **Q, const int32_t *pure, double **gram, double *num, double *den)
{
    const std::vector<int64_t> free_rows = free_individuals(I, pure);
    std::vector<double> acc((size_t)(K * ROW_GROUP));
    for (size_t f = 0; f < free_rows.size(); f += ROW_GROUP) {
        const int32_t nr = (int32_t)(free_rows.size() - f < (size_t)ROW_GROUP ? free_rows.size() - f : ROW_GROUP);
        with_fixed_K(K, [&](auto KK) { row_sums<KK>(M, K, G, P, &free_rows[f], nr, acc.data()); });
        for (int32_t r = 0; r < nr; r++) {
            const int64_t i = free_rows[f + (size_t)r];
            update_column(Q, K, i, &acc[(size_t)r], ROW_GROUP, indcount[i], M, gram, num, den);
        }
    }
}

}  // namespace

#endif
