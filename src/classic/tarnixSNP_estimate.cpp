// Starting values, the initialisation phase and the EM step.
#include <cmath>
#include <cstdio>
#include <ctime>

#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>

#include "constants.h"
#include "emkernel.h"
#include "nonnegfactor.h"
#include "nrutil.h"
#include "tarnixSNP.h"

void initQ(const double *alpha, double *draw, double **Q, const int32_t *pure, int64_t I, int32_t K, double *total,
           gsl_rng *r)
{
    for (int64_t i = 0; i < I; i++) {
        total[i] = 0.0;
        if (pure[i] < 0) {
            // Exactly one draw per free individual, in order: a labelled
            // individual consumes none, which shifts every later draw.
            gsl_ran_dirichlet(r, (size_t)K, alpha, draw);
            for (int32_t k = 0; k < K; k++) Q[k][i] = draw[k];
        } else {
            for (int32_t k = 0; k < K; k++) Q[k][i] = 0.0;
            Q[pure[i]][i] = 1.0;
        }
    }
}

// P from Q with pseudo-counts of 4 "2" alleles in 8; when `total` is not
// null, each individual's non-missing alleles are added to it as well.
static void starting_P(genomat G, double **Q, double **P, double *num, double *den, int64_t I, int64_t M, int32_t K,
                       double *total)
{
    for (int64_t m = 0; m < M; m++) {
        for (int32_t k = 0; k < K; k++) {
            num[k] = INIT_NUM;
            den[k] = INIT_DEN;
        }
        for (int64_t i = 0; i < I; i++) {
            const geno_t g = G[i][m];
            if (g > 4 || g < 0) continue;  // missing: no data, no count
            if (total != nullptr) total[i] += (double)allelect[g];
            for (int32_t k = 0; k < K; k++) {
                const double q = Q[k][i];
                switch (g) {
                case 0: den[k] += 2.0 * q; break;
                case 1: num[k] += q; den[k] += 2.0 * q; break;
                case 2: num[k] += 2.0 * q; den[k] += 2.0 * q; break;
                case 3: den[k] += q; break;
                case 4: num[k] += q; den[k] += q; break;
                }
            }
        }
        for (int32_t k = 0; k < K; k++) P[k][m] = num[k] / den[k];
    }
}

void initP(genomat G, double **Q, double **P, double *num, double *den, int64_t I, int64_t M, int32_t K,
           double *total)
{
    starting_P(G, Q, P, num, den, I, M, K, total);
}

void initP2(genomat G, double **Q, double **P, double *num, double *den, int64_t I, int64_t M, int32_t K)
{
    starting_P(G, Q, P, num, den, I, M, K, nullptr);
}

void copyQ(double **dst, double **src, int64_t I, int32_t K)
{
    for (int64_t i = 0; i < I; i++)
        for (int32_t k = 0; k < K; k++) dst[k][i] = src[k][i];
}

bool better_start(int32_t start, double best, double r)
{
    // Written as "best > r" so that a NaN on either side keeps the best.
    return start == 1 || best > r;
}

void initialize_params(genomat G, const int32_t *pure, double **P, double **Q, double **Q2, double *total,
                       double *num, double *den, const int32_t *indcount, const int32_t *markcount, int32_t K,
                       int64_t M, int64_t I, int32_t printP, const unsigned long *seed)
{
    gsl_rng_env_setup();
    gsl_rng *r = gsl_rng_alloc(gsl_rng_default);
    const unsigned long s = seed != nullptr ? *seed : (unsigned long)time(nullptr);
    gsl_rng_set(r, s);
    printf("seed = %lu\n", s);

    double *alpha = dvector(0, K - 1);
    double *draw = dvector(0, K - 1);
    for (int32_t k = 0; k < K; k++) alpha[k] = DIRICHLET_ALPHA;

    double best = 0.0;
    for (int32_t start = 1; start <= NUM_STARTS; start++) {
        initQ(alpha, draw, Q, pure, I, K, total, r);
        initP(G, Q, P, num, den, I, M, K, total);
        const double res = nonnegfactor(M, I, K, G, indcount, markcount, P, Q, pure, 1);
        if (better_start(start, best, res)) {
            copyQ(Q2, Q, I, K);
            best = res;
        }
    }
    printf("Initializing parameter values ...\n");
    copyQ(Q, Q2, I, K);
    initP2(G, Q, P, num, den, I, M, K);
    nonnegfactor(M, I, K, G, indcount, markcount, P, Q, pure, 0);
    if (printP > 0) writeQ(P, K, M, "cP.txt");

    gsl_rng_free(r);
    free_dvector(draw, 0, K - 1);
    free_dvector(alpha, 0, K - 1);
}

static inline bool is_labelled(int32_t label, int32_t K) { return label >= 0 && label < K; }

double EMstep(int32_t K, genomat G, const double *total, double **P, double **Qnew, double **Qold, double *A,
              double *B, double *W, int32_t t, int64_t M, int64_t I, int32_t *pure)
{
    for (int64_t i = 0; i < I; i++) {
        const bool labelled = is_labelled(pure[i], K);
        for (int32_t k = 0; k < K; k++) Qnew[k][i] = labelled ? Qold[k][i] : 0.0;
    }
    // The blocked sweep keeps its tallies and weights in buffers of its own,
    // so the caller's scratch vectors go unused.
    (void)A, (void)B, (void)W;
    const double L = EMsweep(K, G, P, Qnew, Qold, t, 0, M, I, pure, 0.0);
    for (int64_t i = 0; i < I; i++) {
        if (is_labelled(pure[i], K)) continue;
        // The label was read before the loop: fixing the individual on
        // population k must not leave the entries after k unnormalised.
        for (int32_t k = 0; k < K; k++) {
            Qnew[k][i] = Qnew[k][i] / total[i];
            if (Qnew[k][i] > FIX_THRESHOLD) pure[i] = k;
        }
    }
    return L;
}
