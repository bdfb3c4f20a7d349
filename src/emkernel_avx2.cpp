// The EM marker sweep with four markers per AVX2 vector. Each lane is one
// marker of one individual, so every per-marker sum (the mixture probability
// S, the tallies A and B) runs in its own lane in its documented order; only
// the individual's Q sums and L cross lanes, and those are added lane by lane
// in marker order. This file is compiled with -mavx2 -mfma; the arithmetic
// never asks for a fused multiply-add and contraction stays off.
#include "emkernel_avx2.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "constants.h"
#include "emblock.h"
#include "kdispatch.h"

namespace {

constexpr int64_t LANES = 4;
constexpr int32_t MAX_VEC_K = 16;  // larger K takes the portable sweep

// Per-block state, population-major so that four markers of one population
// load as one vector: frequencies, 1 - P, the clamped frequencies (for the
// S = 0 fallback and labelled individuals) and their logs, the tallies.
struct VecBlock {
    int64_t n = 0, cap = 0;  // markers in use; capacity, a multiple of LANES
    std::vector<double> p, q, pc, qc, lp, lq, a, b;  // [k * cap + j]
    std::vector<double> term;                        // [(j * I + i) * 2 + c]
};

// Genotype masks of four lanes: which copies exist and which are allele 2.
struct Masks {
    __m256d has1, has2, two1, two2, need_q, need_p, het, hom;
};

inline Masks code_masks(const geno_t *codes)
{
    uint32_t word;
    memcpy(&word, codes, sizeof word);
    const __m256i g = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128((int32_t)word));
    auto eq = [&](int64_t c) { return _mm256_castsi256_pd(_mm256_cmpeq_epi64(g, _mm256_set1_epi64x(c))); };
    const __m256d c0 = eq(0), c1 = eq(1), c2 = eq(2), c3 = eq(3), c4 = eq(4);
    Masks m;
    m.has2 = _mm256_or_pd(_mm256_or_pd(c0, c1), c2);
    m.has1 = _mm256_or_pd(m.has2, _mm256_or_pd(c3, c4));
    m.two1 = _mm256_or_pd(c2, c4);
    m.two2 = _mm256_or_pd(c1, c2);
    // Copies of allele 1 exist for codes 0, 1, 3; of allele 2 for 1, 2, 4.
    m.need_q = _mm256_or_pd(_mm256_or_pd(c0, c1), c3);
    m.need_p = _mm256_or_pd(m.two2, c4);
    m.het = c1;
    m.hom = _mm256_or_pd(c0, c2);
    return m;
}

// Lane permutations that move the lanes whose bit is set in the index to
// the front, as pairs of 32-bit elements.
struct CompressTable {
    alignas(32) int32_t idx[16][8];
    constexpr CompressTable() : idx()
    {
        for (int bits = 0; bits < 16; bits++) {
            int n = 0;
            for (int l = 0; l < LANES; l++)
                if (bits >> l & 1) {
                    idx[bits][2 * n] = 2 * l;
                    idx[bits][2 * n + 1] = 2 * l + 1;
                    n++;
                }
        }
    }
};
constexpr CompressTable COMPRESS;

// The logarithms of a row, left for its end so that the vector loop makes
// no calls (a call would spill every live vector register): arguments, and
// where each value goes in the block's term buffer, as twice the slot plus 1
// when the next slot (the second copy of a homozygote) takes it too.
// Appending is free of branches; the capacity leaves room for a whole
// vector past the last entry.
struct LogQueue {
    std::vector<double> x;
    std::vector<int64_t> at;
    int64_t n = 0;
    explicit LogQueue(int64_t cap) : x((size_t)(cap + LANES)), at((size_t)(cap + LANES)) {}
    // Appends the lanes whose bit is set, in lane order.
    void push(__m256d xs, __m256i ats, int bits)
    {
        const __m256i perm = _mm256_load_si256(reinterpret_cast<const __m256i *>(COMPRESS.idx[bits]));
        _mm256_storeu_pd(&x[(size_t)n], _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(xs), perm)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(&at[(size_t)n]), _mm256_permutevar8x32_epi32(ats, perm));
        n += __builtin_popcount((unsigned)bits);
    }
    // The C library's log of every entry, stored where it belongs.
    void settle(double *term)
    {
        for (int64_t r = 0; r < n; r++) {
            const double v = log(x[(size_t)r]);
            const int64_t a = at[(size_t)r];
            term[a >> 1] = v;
            term[(a >> 1) + (a & 1)] = v;
        }
        n = 0;
    }
};

// Weights of one allele (h = p or h = 1 - p per population) for four lanes:
// W[k] = qo[k] * h[k], S their sum from 0 in population order. Lanes in
// zero whose S is 0 are redone with the clamped frequencies hc, as the
// portable sweep does.
template <int KK>
inline __m256d allele_weights(int32_t Kd, const __m256d *qo, const double *h, const double *hc, int64_t cap,
                              __m256d need, __m256d *W)
{
    const int32_t K = KK > 0 ? KK : Kd;
    __m256d S = _mm256_setzero_pd();
    for (int32_t k = 0; k < K; k++) {
        W[k] = _mm256_mul_pd(qo[k], _mm256_loadu_pd(h + k * cap));
        S = _mm256_add_pd(S, W[k]);
    }
    const __m256d zero = _mm256_and_pd(_mm256_cmp_pd(S, _mm256_setzero_pd(), _CMP_EQ_OQ), need);
    if (__builtin_expect(_mm256_movemask_pd(zero) != 0, 0)) {
        __m256d S2 = _mm256_setzero_pd();
        for (int32_t k = 0; k < K; k++) {
            const __m256d w = _mm256_mul_pd(qo[k], _mm256_loadu_pd(hc + k * cap));
            W[k] = _mm256_blendv_pd(W[k], w, zero);
            S2 = _mm256_add_pd(S2, w);
        }
        S = _mm256_blendv_pd(S, S2, zero);
    }
    for (int32_t k = 0; k < K; k++) W[k] = _mm256_div_pd(W[k], S);
    return S;
}

// Scratch of one estimated individual over a block: the weights of each
// lane's first and second copy (exact zeros where no copy exists).
struct VecRow {
    std::vector<double> c1, c2;  // [k * cap + j]
};


// Stores the two log-likelihood terms of four markers of individual i.
inline void put_terms(double *term, int64_t j, int64_t I, int64_t i, __m256d t1, __m256d t2)
{
    const __m256d lo = _mm256_unpacklo_pd(t1, t2), hi = _mm256_unpackhi_pd(t1, t2);
    const int64_t stride = I * 2;
    double *at = term + (j * I + i) * 2;
    _mm_storeu_pd(at, _mm256_castpd256_pd128(lo));
    _mm_storeu_pd(at + stride, _mm256_castpd256_pd128(hi));
    _mm_storeu_pd(at + 2 * stride, _mm256_extractf128_pd(lo, 1));
    _mm_storeu_pd(at + 3 * stride, _mm256_extractf128_pd(hi, 1));
}

// The Q sums of the previous estimated individual, run a few markers at a
// time inside the next individual's pass: on their own they are K chains of
// dependent additions that would stall the pipeline; interleaved, they hide
// behind independent vector work. Adding a slot's exact zeros (no copy, or
// a spare lane) leaves a non-negative sum unchanged.
template <int KK>
struct QTail {
    static constexpr int32_t CAP = KK > 0 ? KK : MAX_VEC_K;
    double qn[CAP] = {};
    const VecRow *rw = nullptr;  // null: nothing pending
    int64_t i = 0, done = 0;

    void begin(int32_t K, const VecRow &row, double **Qnew, int64_t ind)
    {
        for (int32_t k = 0; k < K; k++) qn[k] = Qnew[k][ind];
        rw = &row;
        i = ind;
        done = 0;
    }
    // Adds the copies of markers done..upto-1, in marker order.
    void advance(int32_t Kd, int64_t cap, int64_t upto)
    {
        const int32_t K = KK > 0 ? KK : Kd;
        for (int32_t k = 0; k < K; k++) {
            const double *c1 = &rw->c1[(size_t)(k * cap)], *c2 = &rw->c2[(size_t)(k * cap)];
            double q = qn[k];
            for (int64_t j = done; j < upto; j++) {
                q += c1[j];
                q += c2[j];
            }
            qn[k] = q;
        }
        done = upto;
    }
    // Adds the copies of the four markers from j (spare lanes hold zeros).
    void step(int32_t Kd, int64_t cap, int64_t j)
    {
        const int32_t K = KK > 0 ? KK : Kd;
        for (int32_t k = 0; k < K; k++) {
            const double *c1 = &rw->c1[(size_t)(k * cap + j)], *c2 = &rw->c2[(size_t)(k * cap + j)];
            double q = qn[k];
#pragma GCC unroll 4
            for (int64_t l = 0; l < LANES; l++) {
                q += c1[l];
                q += c2[l];
            }
            qn[k] = q;
        }
        done = j + LANES;
    }
    void finish(int32_t K, int64_t cap, int64_t n, double **Qnew)
    {
        if (rw == nullptr) return;
        if (done < n) advance(K, cap, n);
        for (int32_t k = 0; k < K; k++) Qnew[k][i] = qn[k];
        rw = nullptr;
    }
};

// Weights, tallies and log-likelihood terms of one estimated individual
// over the block, leaving its copies' weights in rw for its Q sums; the
// previous individual's Q sums and the previous block's L terms advance
// alongside.
template <int KK>
void estimated_row(int32_t Kd, const geno_t *codes, VecBlock &blk, VecRow &rw, LogQueue &logs, QTail<KK> &tail,
                   PendingTerms &pending, double &L, double **Qold, int64_t I, int64_t i)
{
    double *term = blk.term.data();
    const __m256i lane_at = _mm256_setr_epi64x(0, 4 * I, 8 * I, 12 * I);  // twice each lane's slot offset
    const int32_t K = KK > 0 ? KK : Kd;
    constexpr int32_t CAP = KK > 0 ? KK : MAX_VEC_K;
    const int64_t cap = blk.cap;
    __m256d qo[CAP], Wq[CAP], Wp[CAP];
    for (int32_t k = 0; k < K; k++) qo[k] = _mm256_set1_pd(Qold[k][i]);
    for (int64_t j = 0; j < blk.n; j += LANES) {
        const Masks m = code_masks(codes + j);
        const __m256d Sq = allele_weights<KK>(K, qo, &blk.q[(size_t)j], &blk.qc[(size_t)j], cap, m.need_q, Wq);
        const __m256d Sp = allele_weights<KK>(K, qo, &blk.p[(size_t)j], &blk.pc[(size_t)j], cap, m.need_p, Wp);
        for (int32_t k = 0; k < K; k++) {
            const size_t at = (size_t)(k * cap + j);
            const __m256d c1 = _mm256_and_pd(_mm256_blendv_pd(Wq[k], Wp[k], m.two1), m.has1);
            const __m256d c2 = _mm256_and_pd(_mm256_blendv_pd(Wq[k], Wp[k], m.two2), m.has2);
            __m256d b = _mm256_loadu_pd(&blk.b[at]), a = _mm256_loadu_pd(&blk.a[at]);
            b = _mm256_add_pd(b, c1);
            b = _mm256_add_pd(b, c2);
            a = _mm256_add_pd(a, _mm256_and_pd(c1, m.two1));
            a = _mm256_add_pd(a, _mm256_and_pd(c2, m.two2));
            _mm256_storeu_pd(&blk.b[at], b);
            _mm256_storeu_pd(&blk.a[at], a);
            _mm256_storeu_pd(&rw.c1[at], c1);
            _mm256_storeu_pd(&rw.c2[at], c2);
        }
        // A term slot without a copy holds 0; the others are filled when
        // the row's logs are settled: one per first copy (which a
        // homozygote's second copy repeats), one per heterozygote's second.
        put_terms(term, j, I, i, _mm256_setzero_pd(), _mm256_setzero_pd());
        const __m256i at = _mm256_add_epi64(_mm256_set1_epi64x((j * I + i) * 4), lane_at);
        logs.push(_mm256_blendv_pd(Sq, Sp, m.two1), _mm256_sub_epi64(at, _mm256_castpd_si256(m.hom)),
                  _mm256_movemask_pd(m.has1));
        logs.push(Sp, _mm256_add_epi64(at, _mm256_set1_epi64x(2)), _mm256_movemask_pd(m.het));
        if (tail.rw != nullptr) tail.step(K, cap, j);
        pending.add_fixed<2 * LANES>(L);
    }
    logs.settle(term);
}

// One labelled individual (population c): whole table entries, one term.
void labelled_row(const geno_t *codes, VecBlock &blk, int32_t c, int64_t I, int64_t i)
{
    for (int64_t j = 0; j < blk.n; j++) {
        const size_t at = (size_t)(c * blk.cap + j);
        double *term = &blk.term[(size_t)((j * I + i) * 2)];
        term[1] = 0.0;
        term[0] = labelled_entry(codes[j], blk.lp[at], blk.lq[at], blk.a[at], blk.b[at]);
    }
}

// Loads the block's frequencies and starting tallies.
void prepare_block(int32_t K, double **P, int64_t mb, VecBlock &blk, double initA, double initB, bool labelled)
{
    for (int32_t k = 0; k < K; k++)
        for (int64_t j = 0; j < blk.cap; j++) {
            const size_t at = (size_t)(k * blk.cap + j);
            // Lanes past the block's end hold harmless values, never stored.
            const double p = j < blk.n ? P[k][mb + j] : 0.5;
            blk.p[at] = p;
            blk.q[at] = 1.0 - p;
            blk.pc[at] = clamp_freq(p);
            blk.qc[at] = 1.0 - blk.pc[at];
            blk.a[at] = initA;
            blk.b[at] = initB;
            if (labelled) {
                blk.lp[at] = log(blk.pc[at]);
                blk.lq[at] = log(1.0 - blk.pc[at]);
            }
        }
}

template <int KK>
double sweep(int32_t Kd, genomat G, double **P, double **Qnew, double **Qold, int32_t t, int64_t m0, int64_t m1,
             int64_t I, const int32_t *pure, double L)
{
    const int32_t K = KK > 0 ? KK : Kd;
    const double initA = t < PSEUDO_ITERS ? PSEUDO_A * (double)I : 0.0;
    const double initB = t < PSEUDO_ITERS ? PSEUDO_B * (double)I : 0.0;
    const int64_t MB = block_size(I) / LANES * LANES > 0 ? block_size(I) / LANES * LANES : LANES;
    bool any_labelled = false;
    for (int64_t i = 0; i < I; i++) any_labelled = any_labelled || (pure[i] >= 0 && pure[i] < K);

    VecBlock blk;
    blk.cap = MB;
    for (std::vector<double> *v : {&blk.p, &blk.q, &blk.pc, &blk.qc, &blk.lp, &blk.lq, &blk.a, &blk.b})
        v->resize((size_t)(MB * K));
    std::vector<double> terms[2];
    for (std::vector<double> &v : terms) v.resize((size_t)(MB * I * 2));
    VecRow rows[2];
    for (VecRow &rw : rows) {
        rw.c1.resize((size_t)(MB * K));
        rw.c2.resize((size_t)(MB * K));
    }
    int next_row = 0;
    QTail<KK> tail;
    LogQueue logs(2 * MB);
    PendingTerms pending;
    int cur = 0;
    geno_t padded[MAX_BLOCK + LANES];

    for (int64_t mb = m0; mb < m1; mb += MB) {
        blk.n = m1 - mb < MB ? m1 - mb : MB;
        blk.term.swap(terms[cur]);
        prepare_block(K, P, mb, blk, initA, initB, any_labelled);
        const bool ragged = blk.n % LANES != 0;
        for (int64_t i = 0; i < I; i++) {
            const geno_t *row = G[i] + mb;
            // Rows lie M bytes apart, a stride the hardware does not
            // foresee: ask for a later individual's codes now.
            if (i + PREFETCH_AHEAD < I) __builtin_prefetch(G[i + PREFETCH_AHEAD] + mb);
            if (pure[i] >= 0 && pure[i] < K) {
                labelled_row(row, blk, pure[i], I, i);
                for (int64_t j = 0; j < blk.n; j += LANES) pending.add_fixed<2 * LANES>(L);
            } else {
                const geno_t *codes = row;
                if (ragged) {
                    // The last vector must not read past the row: missing
                    // codes fill its spare lanes and contribute nothing.
                    memset(padded, GENO_MISSING, sizeof padded);
                    memcpy(padded, row, (size_t)blk.n);
                    codes = padded;
                }
                VecRow &rw = rows[next_row];
                estimated_row<KK>(K, codes, blk, rw, logs, tail, pending, L, Qold, I, i);
                tail.finish(K, MB, blk.n, Qnew);
                tail.begin(K, rw, Qnew, i);
                next_row ^= 1;
            }
        }
        tail.finish(K, MB, blk.n, Qnew);
        pending.add_rest(L);
        for (int32_t k = 0; k < K; k++)
            for (int64_t j = 0; j < blk.n; j++) {
                const size_t at = (size_t)(k * MB + j);
                P[k][mb + j] = blk.b[at] == 0.0 ? 0.5 : blk.a[at] / blk.b[at];
            }
        blk.term.swap(terms[cur]);
        // Eight terms per vector step of the next block, the same number
        // as the block has: the next block drains it as it goes.
        pending.start(terms[cur].data(), (size_t)(blk.n * I * 2), I);
        cur ^= 1;
    }
    pending.add_rest(L);
    return L;
}

}  // namespace

bool EMsweep_avx2_handles(int32_t K) { return K >= 1 && K <= MAX_VEC_K; }

double EMsweep_avx2(int32_t K, genomat G, double **P, double **Qnew, double **Qold, int32_t t, int64_t m0,
                    int64_t m1, int64_t I, const int32_t *pure, double L)
{
    return with_fixed_K(K, [&](auto KK) { return sweep<KK>(K, G, P, Qnew, Qold, t, m0, m1, I, pure, L); });
}
