// The two hot kernels written exactly as the method describes them: loops
// over the row-major genotype matrix and the K x I Q matrix, markers outer
// and individuals inner (the sweep through the per-column kernels that
// nonnegfactor.h keeps in that form). Kept here as the speed baseline and as the
// reference that the program's own kernels must reproduce bit for bit.
#ifndef TARNIX_BENCH_BASELINE_KERNELS_H
#define TARNIX_BENCH_BASELINE_KERNELS_H

#include <cmath>
#include <cstdint>

#include "genotype.h"
#include "nonnegfactor.h"

namespace baseline {

inline bool labelled(int32_t label, int32_t K) { return label >= 0 && label < K; }

inline double clamp(double p) { return p < 1e-6 ? 1e-6 : p > 0.999999 ? 0.999999 : p; }

inline double copy(bool two, int32_t K, double **P, int64_t m, double **Qnew, double **Qold, int64_t i, double *A,
                   double *B, double *W)
{
    double S = 0.0;
    for (int32_t k = 0; k < K; k++) {
        W[k] = Qold[k][i] * (two ? P[k][m] : 1.0 - P[k][m]);
        S += W[k];
    }
    if (S == 0.0)
        for (int32_t k = 0; k < K; k++) {
            const double p = clamp(P[k][m]);
            W[k] = Qold[k][i] * (two ? p : 1.0 - p);
            S += W[k];
        }
    const double ls = log(S);
    for (int32_t k = 0; k < K; k++) {
        W[k] = W[k] / S;
        B[k] += W[k];
        Qnew[k][i] += W[k];
        if (two) A[k] += W[k];
    }
    return ls;
}

inline double EMstep(int32_t K, genomat G, const double *total, double **P, double **Qnew, double **Qold, double *A,
                     double *B, double *W, int32_t t, int64_t M, int64_t I, int32_t *pure)
{
    for (int64_t i = 0; i < I; i++)
        for (int32_t k = 0; k < K; k++) Qnew[k][i] = labelled(pure[i], K) ? Qold[k][i] : 0.0;
    double L = 0.0;
    for (int64_t m = 0; m < M; m++) {
        for (int32_t k = 0; k < K; k++) {
            A[k] = t < 100 ? 0.01 * (double)I : 0.0;
            B[k] = t < 100 ? 0.02 * (double)I : 0.0;
        }
        for (int64_t i = 0; i < I; i++) {
            const int g = G[i][m];
            if (g == 9) continue;
            if (labelled(pure[i], K)) {
                const int32_t c = pure[i];
                const double p = clamp(P[c][m]);
                double term = 0.0;
                switch (g) {
                case 0: B[c] += 2.0; term = 2.0 * log(1.0 - p); break;
                case 1: A[c] += 1.0; B[c] += 2.0; term = log(p) + log(1.0 - p); break;
                case 2: A[c] += 2.0; B[c] += 2.0; term = 2.0 * log(p); break;
                case 3: B[c] += 1.0; term = log(1.0 - p); break;
                case 4: A[c] += 1.0; B[c] += 1.0; term = log(p); break;
                }
                L += term;
                continue;
            }
            const bool first_two = g == 2 || g == 4;
            L += copy(first_two, K, P, m, Qnew, Qold, i, A, B, W);
            if (g <= 2) L += copy(g >= 1, K, P, m, Qnew, Qold, i, A, B, W);
        }
        for (int32_t k = 0; k < K; k++) P[k][m] = B[k] == 0.0 ? 0.5 : A[k] / B[k];
    }
    for (int64_t i = 0; i < I; i++) {
        if (labelled(pure[i], K)) continue;
        for (int32_t k = 0; k < K; k++) {
            Qnew[k][i] = Qnew[k][i] / total[i];
            if (Qnew[k][i] > 0.999999) pure[i] = k;
        }
    }
    return L;
}

// One factorisation sweep through the per-column kernels of nonnegfactor.h,
// the loops as the method writes them: P half-sweep, clamp, Q half-sweep,
// smoothing.
inline void sweep(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *ic, const int32_t *mc, double **P,
                  double **Q, const int32_t *pure, double **gram, double *num, double *den)
{
    outmult(Q, K, I, gram);
    for (int64_t m = 0; m < M; m++) {
        multby_col_from_genomat(Q, K, G, I, m, mc[m], I, num);
        multbycol(gram, K, K, P, m, den);
        updatecol(P, K, m, num, den);
    }
    truncate(P, K, M);
    outmult(P, K, M, gram);
    for (int64_t i = 0; i < I; i++) {
        if (pure[i] != -1) continue;
        multby_row_from_genomat(P, K, G, M, i, ic[i], M, num);
        multbycol(gram, K, K, Q, i, den);
        updatecol(Q, K, i, num, den);
    }
    normalize(Q, K, I, pure);
}

}  // namespace baseline

#endif
