#include "newton_step.h"

#include <algorithm>
#include <cmath>

#include "fit_options.h"

namespace tarnix {

namespace {

// The dense K x K matrix of a packed upper triangle.
void unpack(int K, const double *H, double (*A)[kMaxK])
{
    for (int k = 0, t = 0; k < K; k++)
        for (int l = k; l < K; l++, t++) A[k][l] = A[l][k] = H[t];
}

// The Cholesky factor of A_FF for the n indices in F, kept with its
// diagonal's reciprocals so that a factor serves several right-hand sides.
struct FreeFactor {
    double L[kMaxK][kMaxK];
    double inv[kMaxK];
    int n = 0;
};

// Factors A_FF into f; a tiny ridge is added when A_FF is numerically
// singular (a component absent from every individual, say). Returns false
// when even that fails.
bool factor_free(const double (*A)[kMaxK], const int *F, int n, FreeFactor *f)
{
    double(*L)[kMaxK] = f->L;
    f->n = n;
    double scale = 0.0;
    for (int r = 0; r < n; r++) scale = std::max(scale, std::fabs(A[F[r]][F[r]]));
    if (!std::isfinite(scale)) return false;
    // An all-zero block (the model is linear there): the ridge alone sends
    // the step to the bounds the gradient points at.
    if (scale == 0.0) scale = 1.0;
    for (double ridge : {0.0, 1e-10 * scale, 1e-6 * scale}) {
        bool ok = true;
        for (int r = 0; r < n && ok; r++) {
            for (int c = 0; c <= r; c++) {
                double s = A[F[r]][F[c]] + (r == c ? ridge : 0.0);
                for (int t = 0; t < c; t++) s -= L[r][t] * L[c][t];
                if (r == c) {
                    if (!(s > 1e-14 * scale)) {
                        ok = false;
                        break;
                    }
                    L[r][r] = std::sqrt(s);
                    // Multiplying by the reciprocal keeps the division off
                    // the chain that runs along each row of L.
                    f->inv[r] = 1.0 / L[r][r];
                } else {
                    L[r][c] = s * f->inv[c];
                }
            }
        }
        if (ok) return true;
    }
    return false;
}

// Solves A_FF x = b with the factor of factor_free.
void solve_factored(const FreeFactor &f, const double *b, double *x)
{
    double y[kMaxK];
    for (int r = 0; r < f.n; r++) {
        double s = b[r];
        for (int t = 0; t < r; t++) s -= f.L[r][t] * y[t];
        y[r] = s * f.inv[r];
    }
    for (int r = f.n - 1; r >= 0; r--) {
        double s = y[r];
        for (int t = r + 1; t < f.n; t++) s -= f.L[t][r] * x[t];
        x[r] = s * f.inv[r];
    }
}

}  // namespace

bool newton_box_step(int K, const double *p, const double *g, const double *H, double eps, double *out)
{
    double A[kMaxK][kMaxK];
    unpack(K, H, A);
    const double lo = eps, hi = 1.0 - eps;
    int state[kMaxK];  // 0 free, -1 at lo, +1 at hi
    double d[kMaxK];
    for (int k = 0; k < K; k++) {
        state[k] = 0;
        d[k] = 0.0;
        out[k] = p[k];
    }
    // Rows already at a bound whose gradient pushes further out start fixed.
    for (int k = 0; k < K; k++) {
        if (p[k] <= lo && g[k] <= 0.0) state[k] = -1;
        if (p[k] >= hi && g[k] >= 0.0) state[k] = 1;
    }
    // Block principal pivoting: each round solves for the free entries with
    // the others at their bounds, then switches every entry that violates
    // its condition at once, free ones past a bound to it and bound ones
    // whose multiplier has the wrong sign back to free, where switching one
    // at a time took a round per released bound. Should the number of
    // violations stop falling for three rounds, the violating entry with the
    // highest index alone is switched (Murty's rule), which ends for a
    // positive definite H; the round limit covers the rest.
    bool solved = false;
    int fewest = K + 1, spare = 3;
    FreeFactor factor;
    for (int round = 0; round < 3 * K + 3; round++) {
        int F[kMaxK], n = 0, B[kMaxK], nb = 0;
        for (int k = 0; k < K; k++) {
            if (state[k] == 0) {
                F[n++] = k;
            } else {
                B[nb++] = k;
                d[k] = (state[k] < 0 ? lo : hi) - p[k];
            }
        }
        // The bound entries are listed rather than tested inside the loop,
        // whose unpredictable branch cost more than its multiplications.
        double b[kMaxK], x[kMaxK];
        for (int r = 0; r < n; r++) {
            double s = g[F[r]];
            for (int m = 0; m < nb; m++) s -= A[F[r]][B[m]] * d[B[m]];
            b[r] = s;
        }
        if (n > 0) {
            if (!factor_free(A, F, n, &factor)) return false;
            solve_factored(factor, b, x);
        }
        for (int r = 0; r < n; r++) d[F[r]] = x[r];
        int next[kMaxK], violations = 0, last = -1;
        for (int k = 0; k < K; k++) {
            next[k] = state[k];
            if (state[k] == 0) {
                const double v = p[k] + d[k];
                if (v < lo) next[k] = -1;
                if (v > hi) next[k] = 1;
            } else {
                double lam = g[k];
                for (int l = 0; l < K; l++) lam -= A[k][l] * d[l];
                if ((state[k] < 0 ? lam : -lam) > 0.0) next[k] = 0;
            }
            if (next[k] != state[k]) violations++, last = k;
        }
        if (violations == 0) {
            solved = true;
            break;
        }
        if (violations < fewest) {
            fewest = violations;
            spare = 3;
        } else if (spare > 0) {
            spare--;
        } else {
            state[last] = next[last];
            continue;
        }
        for (int k = 0; k < K; k++) state[k] = next[k];
    }
    if (!solved) return false;
    for (int k = 0; k < K; k++) {
        const double v = p[k] + d[k];
        if (!std::isfinite(v)) {
            for (int l = 0; l < K; l++) out[l] = p[l];
            return false;
        }
        out[k] = std::min(std::max(v, lo), hi);
    }
    return true;
}

bool newton_simplex_step(int K, const double *q, const double *g, const double *H, double eps, double *out)
{
    for (int k = 0; k < K; k++) out[k] = q[k];
    if (K < 2) return true;
    double A[kMaxK][kMaxK];
    unpack(K, H, A);
    bool fixed[kMaxK];
    double d[kMaxK];
    for (int k = 0; k < K; k++) {
        fixed[k] = false;
        d[k] = 0.0;
    }
    bool solved = false;
    FreeFactor factor;
    for (int round = 0; round < 3 * K + 3; round++) {
        int F[kMaxK], n = 0, B[kMaxK], nb = 0;
        double s = 0.0;  // what the free entries must add up to
        for (int k = 0; k < K; k++) {
            if (!fixed[k]) {
                F[n++] = k;
            } else {
                B[nb++] = k;
                d[k] = eps - q[k];
                s -= d[k];
            }
        }
        if (n == 0) return false;
        double b[kMaxK], ones[kMaxK], x[kMaxK], y[kMaxK];
        for (int r = 0; r < n; r++) {
            double t = g[F[r]];
            for (int m = 0; m < nb; m++) t -= A[F[r]][B[m]] * d[B[m]];
            b[r] = t;
            ones[r] = 1.0;
        }
        if (!factor_free(A, F, n, &factor)) return false;
        solve_factored(factor, b, x);
        solve_factored(factor, ones, y);
        double sx = 0.0, sy = 0.0;
        for (int r = 0; r < n; r++) sx += x[r], sy += y[r];
        if (!(sy > 0.0)) return false;
        const double mu = (sx - s) / sy;
        bool moved = false;
        for (int r = 0; r < n; r++) {
            d[F[r]] = x[r] - mu * y[r];
            if (q[F[r]] + d[F[r]] < eps) fixed[F[r]] = true, moved = true;
        }
        if (moved) continue;
        int worst = -1;
        double worst_v = 0.0;
        for (int k = 0; k < K; k++) {
            if (!fixed[k]) continue;
            double lam = g[k] - mu;
            for (int l = 0; l < K; l++) lam -= A[k][l] * d[l];
            if (lam > worst_v) worst_v = lam, worst = k;
        }
        if (worst < 0) {
            solved = true;
            break;
        }
        fixed[worst] = false;
    }
    if (!solved) return false;
    // Steps through a near-singular H carry large intermediate values whose
    // rounding leaves sum(d) slightly off zero: the free entry with the most
    // room takes up the difference, so the row stays on the simplex.
    int roomiest = -1;
    for (int k = 0; k < K; k++)
        if (!fixed[k] && (roomiest < 0 || q[k] + d[k] > q[roomiest] + d[roomiest])) roomiest = k;
    if (roomiest >= 0) {
        double rest = 0.0;
        for (int k = 0; k < K; k++)
            if (k != roomiest) rest += d[k];
        d[roomiest] = -rest;
    }
    double sum = 0.0;
    for (int k = 0; k < K; k++) {
        const double v = q[k] + d[k];
        if (!std::isfinite(v)) {
            for (int l = 0; l < K; l++) out[l] = q[l];
            return false;
        }
        out[k] = std::min(std::max(v, eps), 1.0 - eps);
        sum += out[k];
    }
    for (int k = 0; k < K; k++) out[k] /= sum;
    return true;
}

}  // namespace tarnix
