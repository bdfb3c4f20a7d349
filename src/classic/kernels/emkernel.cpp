#include "emkernel.h"

#include <cmath>
#include <vector>

#include "constants.h"
#include "cpu_features.h"
#include "emblock.h"
#include "emkernel_simd.h"
#include "kdispatch.h"

namespace {

// Per-block state: each marker's frequencies (hoisted, with 1 - P computed
// once), its tallies, and the clamped logs that labelled individuals use.
struct Block {
    int64_t n = 0;                      // markers in this block
    std::vector<double> p, q, a, b;     // [j * K + k]
    std::vector<double> lp, lq;         // log of clamped p and 1 - p, [j * K + k]
    std::vector<double> term;           // [(j * I + i) * 2 + c]
};

// Weights of one allele copy for one individual: W[k] = Qold[k][i] * h[k]
// with h the copy's frequencies; returns S, their sum in population order.
// S = 0 (every weighted population lacks the allele) falls back to the
// clamped frequencies, as labelled individuals use.
template <int KK>
inline double weights(int32_t Kd, const double *qo, const double *h, const double *praw, bool two, double *W)
{
    const int32_t K = KK > 0 ? KK : Kd;
    double S = 0.0;
#pragma GCC unroll 8
    for (int32_t k = 0; k < K; k++) {
        W[k] = qo[k] * h[k];
        S += W[k];
    }
    if (S == 0.0) {
        for (int32_t k = 0; k < K; k++) {
            const double pc = clamp_freq(praw[k]);
            W[k] = qo[k] * (two ? pc : 1.0 - pc);
            S += W[k];
        }
    }
#pragma GCC unroll 8
    for (int32_t k = 0; k < K; k++) W[k] = W[k] / S;
    return S;
}

// Scratch of one individual in one block: the markers grouped by code, and
// the normalised weights of each marker's two slots (zero where a slot holds
// no copy, so that adding it changes no sum).
struct RowWork {
    std::vector<int32_t> list;   // [code * MB + n]
    std::vector<double> w1, w2;  // [j * K + k]
    RowWork(int64_t MB, int32_t K) : list((size_t)(10 * MB)), w1((size_t)(MB * K)), w2((size_t)(MB * K)) {}
};

// Weights, log terms and marker tallies of every marker of one code, with
// the copy types fixed for the whole loop so that no branch depends on the
// data. Each marker's tallies A, B receive this individual's copies in copy
// order, whatever order the markers are visited in.
template <int KK>
void weigh_code(int32_t Kd, int g, const int32_t *js, int32_t n, Block &blk, const double *qo, RowWork &rw,
                double *term_row, int64_t I)
{
    const int32_t K = KK > 0 ? KK : Kd;
    const bool first_two = g == 2 || g == 4;
    const bool het = g == 1, hom = g == 0 || g == 2;
    for (int32_t x = 0; x < n; x++) {
        const int64_t j = js[x];
        const double *p = &blk.p[(size_t)(j * K)], *q = &blk.q[(size_t)(j * K)];
        double *a = &blk.a[(size_t)(j * K)], *b = &blk.b[(size_t)(j * K)];
        double *w1 = &rw.w1[(size_t)(j * K)], *w2 = &rw.w2[(size_t)(j * K)];
        double *term = term_row + j * I * 2;
        term[0] = log(weights<KK>(K, qo, first_two ? p : q, p, first_two, w1));
        if (het) {
            // Copy "1" then copy "2": only the second counts as allele 2.
            term[1] = log(weights<KK>(K, qo, p, p, true, w2));
#pragma GCC unroll 8
            for (int32_t k = 0; k < K; k++) {
                double bk = b[k];
                bk += w1[k];
                bk += w2[k];
                b[k] = bk;
                a[k] += w2[k];
            }
        } else if (hom) {
            // The two copies of a homozygote are identical: one weight
            // computation and one logarithm serve both, added twice.
            term[1] = term[0];
#pragma GCC unroll 8
            for (int32_t k = 0; k < K; k++) {
                w2[k] = w1[k];
                double bk = b[k];
                bk += w1[k];
                bk += w1[k];
                b[k] = bk;
                if (first_two) {
                    double ak = a[k];
                    ak += w1[k];
                    ak += w1[k];
                    a[k] = ak;
                }
            }
        } else {
            term[1] = 0.0;
#pragma GCC unroll 8
            for (int32_t k = 0; k < K; k++) {
                w2[k] = 0.0;
                b[k] += w1[k];
                if (first_two) a[k] += w1[k];
            }
        }
    }
}

// One estimated individual over the markers of a block, in two passes: the
// weights and marker tallies, grouped by genotype code (the expensive part,
// free of data-dependent branches), then the individual's own tallies in
// marker order, where a slot without a copy adds exact zeros. Its Q columns
// are held in locals so the compiler can keep them in registers.
template <int KK>
void estimated_row(int32_t Kd, const geno_t *row, Block &blk, RowWork &rw, double **Qold, double **Qnew, int64_t I,
                   int64_t i, int64_t MB)
{
    const int32_t K = KK > 0 ? KK : Kd;
    constexpr int32_t CAP = KK > 0 ? KK : 1;
    double qo_fixed[CAP], qn_fixed[CAP];
    std::vector<double> heap(KK > 0 ? 0 : (size_t)(2 * K));
    double *qo = KK > 0 ? qo_fixed : heap.data();
    double *qn = KK > 0 ? qn_fixed : heap.data() + K;
    for (int32_t k = 0; k < K; k++) {
        qo[k] = Qold[k][i];
        qn[k] = Qnew[k][i];
    }

    int32_t count[10] = {0};
    for (int64_t j = 0; j < blk.n; j++) {
        const int g = row[j];
        rw.list[(size_t)(g * MB + count[g]++)] = (int32_t)j;
    }
    double *term_row = &blk.term[(size_t)(i * 2)];
    for (int g = 0; g <= 4; g++) weigh_code<KK>(K, g, &rw.list[(size_t)(g * MB)], count[g], blk, qo, rw, term_row, I);
    for (int g = 5; g <= 9; g++) {
        for (int32_t x = 0; x < count[g]; x++) {
            const int64_t j = rw.list[(size_t)(g * MB + x)];
            term_row[j * I * 2] = term_row[j * I * 2 + 1] = 0.0;
            for (int32_t k = 0; k < K; k++) rw.w1[(size_t)(j * K + k)] = rw.w2[(size_t)(j * K + k)] = 0.0;
        }
    }

    const double *w = rw.w1.data(), *w2 = rw.w2.data();
    for (int64_t j = 0; j < blk.n; j++) {
#pragma GCC unroll 8
        for (int32_t k = 0; k < K; k++) {
            double qk = qn[k];
            qk += w[j * K + k];
            qk += w2[j * K + k];
            qn[k] = qk;
        }
    }
    for (int32_t k = 0; k < K; k++) Qnew[k][i] = qn[k];
}

// One labelled individual (population c) over the markers of a block: whole
// table entries, one addition each.
void labelled_row(int32_t K, const geno_t *row, Block &blk, int32_t c, int64_t I, int64_t i)
{
    for (int64_t j = 0; j < blk.n; j++) {
        double *term = &blk.term[(size_t)((j * I + i) * 2)];
        const size_t at = (size_t)(j * K + c);
        term[1] = 0.0;
        term[0] = labelled_entry(row[j], blk.lp[at], blk.lq[at], blk.a[at], blk.b[at]);
    }
}

template <int KK>
double sweep(int32_t Kd, genomat G, double **P, double **Qnew, double **Qold, int32_t t,
             int64_t m0, int64_t m1, int64_t I, const int32_t *pure, double L)
{
    const int32_t K = KK > 0 ? KK : Kd;
    const double initA = t < PSEUDO_ITERS ? PSEUDO_A * (double)I : 0.0;
    const double initB = t < PSEUDO_ITERS ? PSEUDO_B * (double)I : 0.0;
    const int64_t MB = block_size(I);
    bool any_labelled = false;
    for (int64_t i = 0; i < I; i++) any_labelled = any_labelled || (pure[i] >= 0 && pure[i] < K);

    Block blk;
    for (std::vector<double> *v : {&blk.p, &blk.q, &blk.a, &blk.b, &blk.lp, &blk.lq}) v->resize((size_t)(MB * K));
    std::vector<double> terms[2];
    for (std::vector<double> &v : terms) v.resize((size_t)(MB * I * 2));
    RowWork rw(MB, K);
    PendingTerms pending;
    int cur = 0;

    for (int64_t mb = m0; mb < m1; mb += MB) {
        blk.n = m1 - mb < MB ? m1 - mb : MB;
        blk.term.swap(terms[cur]);
        for (int64_t j = 0; j < blk.n; j++)
            for (int32_t k = 0; k < K; k++) {
                const size_t at = (size_t)(j * K + k);
                blk.p[at] = P[k][mb + j];
                blk.q[at] = 1.0 - blk.p[at];
                blk.a[at] = initA;
                blk.b[at] = initB;
                if (any_labelled) {
                    const double pc = clamp_freq(blk.p[at]);
                    blk.lp[at] = log(pc);
                    blk.lq[at] = log(1.0 - pc);
                }
            }
        for (int64_t i = 0; i < I; i++) {
            const geno_t *row = G[i] + mb;
            // Rows lie M bytes apart, a stride the hardware does not
            // foresee: ask for a later individual's codes now.
            if (i + PREFETCH_AHEAD < I) __builtin_prefetch(G[i + PREFETCH_AHEAD] + mb);
            if (pure[i] >= 0 && pure[i] < K)
                labelled_row(K, row, blk, pure[i], I, i);
            else
                estimated_row<KK>(K, row, blk, rw, Qold, Qnew, I, i, MB);
            pending.add_slice(L);
        }
        pending.add_rest(L);
        for (int64_t j = 0; j < blk.n; j++)
            for (int32_t k = 0; k < K; k++) {
                const size_t at = (size_t)(j * K + k);
                P[k][mb + j] = tally_frequency(blk.a[at], blk.b[at]);
            }
        blk.term.swap(terms[cur]);
        pending.start(terms[cur].data(), (size_t)(blk.n * I * 2), I);
        cur ^= 1;
    }
    pending.add_rest(L);
    return L;
}

}  // namespace

bool EMsweep_vec_handles(int32_t K) { return K >= 1 && K <= MAX_VEC_K; }

double EMsweep_portable(int32_t K, genomat G, double **P, double **Qnew, double **Qold, int32_t t, int64_t m0,
                        int64_t m1, int64_t I, const int32_t *pure, double L)
{
    return with_fixed_K(K, [&](auto KK) { return sweep<KK>(K, G, P, Qnew, Qold, t, m0, m1, I, pure, L); });
}

double EMsweep_on(tarnix::SimdLevel level, int32_t K, genomat G, double **P, double **Qnew, double **Qold, int32_t t,
                  int64_t m0, int64_t m1, int64_t I, const int32_t *pure, double L)
{
    if (EMsweep_vec_handles(K)) {
        switch (level) {
        case tarnix::SimdLevel::avx512: return EMsweep_avx512(K, G, P, Qnew, Qold, t, m0, m1, I, pure, L);
        case tarnix::SimdLevel::avx2: return EMsweep_avx2(K, G, P, Qnew, Qold, t, m0, m1, I, pure, L);
        default: break;
        }
    }
    return EMsweep_portable(K, G, P, Qnew, Qold, t, m0, m1, I, pure, L);
}

double EMsweep(int32_t K, genomat G, double **P, double **Qnew, double **Qold, int32_t t, int64_t m0, int64_t m1,
               int64_t I, const int32_t *pure, double L)
{
    return EMsweep_on(tarnix::simd_level(), K, G, P, Qnew, Qold, t, m0, m1, I, pure, L);
}
