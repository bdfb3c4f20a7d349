// Factorisation refinement: alternating multiplicative updates for
// non-negative least squares, P against Q and Q against P.
#include "nonnegfactor.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "constants.h"
#include "failed_output.h"
#include "factorkernel.h"
#include "nrutil.h"
#include "stopdiag.h"

// Sums only the pairs with a <= b and mirrors each one, so G comes out exactly symmetric; K = 3
// takes 6 sums instead of 9.
void outmult(double **A, int32_t K, int64_t N, double **G)
{
    for (int32_t a = 0; a < K; a++) {
        for (int32_t b = a; b < K; b++) {
            double s = 0.0;
            for (int64_t n = 0; n < N; n++) s += A[a][n] * A[b][n];
            G[a][b] = s;
            G[b][a] = s;
        }
    }
}

void multby_col_from_genomat(double **Q, int32_t K, genomat G, int64_t I, int64_t m, int32_t c, int64_t s,
                             double *out)
{
    for (int32_t k = 0; k < K; k++) {
        const double *q = Q[k];
        double sum = 0.0;
        for (int64_t i = 0; i < I; i++) sum += q[i] * wtfreqmap[G[i][m]];
        // Divides before multiplying, in the same order as update_column; swapping the two could
        // change the last bits and break the match between the kernels.
        out[k] = sum / (double)c * (double)s;
    }
}

void multby_row_from_genomat(double **P, int32_t K, genomat G, int64_t M, int64_t i, int32_t c, int64_t s,
                             double *out)
{
    const geno_t *row = G[i];
    for (int32_t k = 0; k < K; k++) {
        const double *p = P[k];
        double sum = 0.0;
        for (int64_t m = 0; m < M; m++) sum += p[m] * wtfreqmap[row[m]];
        out[k] = sum / (double)c * (double)s;
    }
}

// Gives the denominator for updatecol, so it must read column j before that column is overwritten,
// and out must not overlap X.
void multbycol(double **G, int32_t K, int32_t n, double **X, int64_t j, double *out)
{
    for (int32_t k = 0; k < K; k++) {
        double sum = 0.0;
        for (int32_t l = 0; l < n; l++) sum += G[k][l] * X[l][j];
        out[k] = sum;
    }
}

// Scales each entry by a ratio, so non-negative input stays non-negative: 0.5 with num 0.6 and den
// 0.4 becomes 0.75. An entry that reaches 0 cannot leave it by this step; the lower clamp in
// truncate and the added share in normalize lift it again.
void updatecol(double **X, int32_t K, int64_t j, const double *num, const double *den)
{
    for (int32_t k = 0; k < K; k++) {
        // A population with no weight anywhere has 0/0 here; keeping the
        // entry avoids a NaN that would then poison every later residual.
        if (num[k] == 0.0 && den[k] == 0.0) continue;
        X[k][j] = (num[k] / den[k]) * X[k][j];
    }
}

void truncate(double **P, int32_t K, int64_t M)
{
    for (int32_t k = 0; k < K; k++) {
        for (int64_t m = 0; m < M; m++) {
            // NaN fails both comparisons and so passes through unchanged.
            if (P[k][m] > P_HIGH)
                P[k][m] = P_HIGH;
            else if (P[k][m] < P_LOW)
                P[k][m] = P_LOW;
        }
    }
}

// With K = 2 the share is 0.005, so a column (0.6, 0.2) becomes (0.605, 0.205) and, divided by
// 0.81, about (0.747, 0.253).
void normalize(double **Q, int32_t K, int64_t I, const int32_t *pure)
{
    const double add = Q_SMOOTH / (double)K;
    for (int64_t i = 0; i < I; i++) {
        if (pure[i] != -1) continue;
        double sum = 0.0;
        for (int32_t k = 0; k < K; k++) {
            Q[k][i] = Q[k][i] + add;
            sum += Q[k][i];
        }
        // Needs the complete sum, hence a second pass over the column.
        for (int32_t k = 0; k < K; k++) Q[k][i] = Q[k][i] / sum;
    }
}

double resid(double **P, double **Q, genomat G, int64_t I, int64_t M, int32_t K)
{
    double total = 0.0;
    for (int64_t i = 0; i < I; i++) {
        const geno_t *row = G[i];
        double s = 0.0;
        for (int64_t m = 0; m < M; m++) {
            const geno_t g = row[m];
            double fit = 0.0;
            for (int32_t k = 0; k < K; k++) fit += P[k][m] * Q[k][i];
            const double d = fit - freqmap[g];
            // The weight multiplies the squared error: fit 0.7 against 0.5 with weight 2 adds
            // 0.08.
            s += (double)allelect[g] * (d * d);
        }
        s = s / (double)M;
        total += s;
    }
    return sqrt(total / (double)I);
}

void factor_sweep(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *indcount, const int32_t *markcount,
                  double **P, double **Q, const int32_t *pure, double **gram, double *num, double *den)
{
    // The row-wise kernels give the same numbers as the per-column ones
    // (multby_col_from_genomat, multby_row_from_genomat), only faster.
    outmult_fast(Q, K, I, gram);
    // gram holds Q * Q^T here and must stay fixed while all the columns of P are updated.
    update_P_fast(M, I, K, G, markcount, P, Q, gram, num, den);
    // Clamping has to precede the next Gram matrix, so that the Q half-sweep sees the same P in
    // its numerators and denominators.
    truncate(P, K, M);
    outmult_fast(P, K, M, gram);
    update_Q_fast(M, I, K, G, indcount, P, Q, pure, gram, num, den);
    normalize(Q, K, I, pure);
}

double nonnegfactor(int64_t M, int64_t I, int32_t K, genomat G, const int32_t *indcount, const int32_t *markcount,
                    double **P, double **Q, const int32_t *pure, int32_t flag)
{
    const int32_t limit = flag == 0 ? LONG_SWEEPS : SHORT_SWEEPS;
    double previous = 0.0;
    double **gram = dmatrix(0, K - 1, 0, K - 1);
    double *num = dvector(0, K - 1);
    double *den = dvector(0, K - 1);

    for (int32_t t = 0; t < limit; t++) {
        // Skips t = 0, where no sweep has run yet; short runs never pay for the extra residual
        // pass.
        if (flag == 0 && t > 0 && t % CHECK_EVERY == 0) {
            const double r = resid(P, Q, G, I, M, K);
            printf("Initialization iteration %ld: estimating %d%% completed...\n", (long)t,
                   (int)round(100.0 * t / (double)LONG_SWEEPS));
            // Written so that a NaN residual does not stop the run, as the
            // comparison is false for it.
            if (r - previous > RESID_MIN_GAIN) break;
            previous = r;
        }
        factor_sweep(M, I, K, G, indcount, markcount, P, Q, pure, gram, num, den);
    }

    // Computed afresh because sweeps may have changed P and Q since the last check.
    const double r = resid(P, Q, G, I, M, K);
    free_dvector(den, 0, K - 1);
    free_dvector(num, 0, K - 1);
    free_dmatrix(gram, 0, K - 1, 0, K - 1);
    return r;
}

void writeQ(double **X, int32_t K, int64_t N, const char *fn)
{
    static const char *const who = "nonnegfactor: writeQ";
    FILE *fout = fopen(fn, "w");
    if (fout == nullptr) stop_at(who, "fout != ((void *)0)", fn, 0, 0, strerror(errno));
    bool ok = true;
    for (int64_t j = 0; j < N && ok; j++) {
        // Once a write fails, ok short-circuits the remaining ones.
        for (int32_t k = 0; k < K; k++) ok = ok && fprintf(fout, "%g ", X[k][j]) >= 0;
        ok = ok && fputc('\n', fout) != EOF;
    }
    // A full disk shows only on the final flush; a truncated P must never
    // pass for a written one.
    ok = (fclose(fout) == 0) && ok;
    // Runs after fclose, so the stream no longer holds the file, and before stop_at, which the
    // null check above relies on not to return.
    if (!ok) discard_failed_output(fn);
    if (!ok) stop_at(who, "fout != ((void *)0)", fn, 0, 0, "the file could not be written completely");
}
