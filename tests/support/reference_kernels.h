// The two hot kernels written exactly as the method describes them: loops
// over the row-major genotype matrix and the K x I Q matrix, markers outer
// and individuals inner, calling none of the program's code. The one
// reference for both the tests (the program's kernels must reproduce it bit
// for bit) and the benchmarks (it is their speed baseline).
#ifndef TARNIX_TEST_REFERENCE_KERNELS_H
#define TARNIX_TEST_REFERENCE_KERNELS_H

#include <cmath>
#include <cstdint>

#include "genotype.h"

namespace baseline {

// An individual whose label fixes its Q column.
inline bool labelled(int32_t label, int32_t K) { return label >= 0 && label < K; }

// The frequency labelled individuals use.
inline double clamp(double p) { return p < 1e-6 ? 1e-6 : p > 0.999999 ? 0.999999 : p; }

// One allele copy (allele 2 when `two`) of estimated individual i at marker
// m: its weights W, their sum S (with clamped frequencies when it is 0), the
// normalised weights added to A, B and Qnew; returns log S.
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

// One EM iteration: the same arguments and the same results as EMstep in
// tarnixSNP.h (A, B, W are K-long scratch).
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

// G = A A^T for A with K rows of N entries, each sum in ascending n.
inline void gram(double **A, int32_t K, int64_t N, double **G)
{
    for (int32_t a = 0; a < K; a++)
        for (int32_t b = a; b < K; b++) {
            double s = 0.0;
            for (int64_t n = 0; n < N; n++) s += A[a][n] * A[b][n];
            G[a][b] = G[b][a] = s;
        }
}

// Column j of X (K rows) moves by num / den; a 0 / 0 entry stays.
inline void update(double **X, int32_t K, int64_t j, const double *num, const double *den)
{
    for (int32_t k = 0; k < K; k++)
        if (!(num[k] == 0.0 && den[k] == 0.0)) X[k][j] = (num[k] / den[k]) * X[k][j];
}

// One factorisation sweep as the method writes it: P towards x * I / mc(m)
// with Gram Q Q^T, P clamped to [0.01, 0.99], Q towards x * M / ic(i) with
// Gram P P^T (free individuals only), then each free Q column smoothed by
// 0.01 / K and normalised. num and den are K-long scratch.
inline void sweep(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *ic, const int32_t *mc, double **P,
                  double **Q, const int32_t *pure, double **gramm, double *num, double *den)
{
    gram(Q, K, I, gramm);
    for (int64_t m = 0; m < M; m++) {
        for (int32_t k = 0; k < K; k++) {
            double s = 0.0;
            for (int64_t i = 0; i < I; i++) s += Q[k][i] * wtfreqmap[G[i][m]];
            num[k] = s / (double)mc[m] * (double)I;
        }
        for (int32_t k = 0; k < K; k++) {
            double s = 0.0;
            for (int32_t l = 0; l < K; l++) s += gramm[k][l] * P[l][m];
            den[k] = s;
        }
        update(P, K, m, num, den);
    }
    for (int32_t k = 0; k < K; k++)
        for (int64_t m = 0; m < M; m++) P[k][m] = P[k][m] > 0.99 ? 0.99 : P[k][m] < 0.01 ? 0.01 : P[k][m];
    gram(P, K, M, gramm);
    for (int64_t i = 0; i < I; i++) {
        if (pure[i] != -1) continue;
        for (int32_t k = 0; k < K; k++) {
            double s = 0.0;
            for (int64_t m = 0; m < M; m++) s += P[k][m] * wtfreqmap[G[i][m]];
            num[k] = s / (double)ic[i] * (double)M;
        }
        for (int32_t k = 0; k < K; k++) {
            double s = 0.0;
            for (int32_t l = 0; l < K; l++) s += gramm[k][l] * Q[l][i];
            den[k] = s;
        }
        update(Q, K, i, num, den);
    }
    for (int64_t i = 0; i < I; i++) {
        if (pure[i] != -1) continue;
        double s = 0.0;
        for (int32_t k = 0; k < K; k++) s += (Q[k][i] = Q[k][i] + 0.01 / (double)K);
        for (int32_t k = 0; k < K; k++) Q[k][i] = Q[k][i] / s;
    }
}

}  // namespace baseline

#endif
