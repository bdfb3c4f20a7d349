// The EM marker sweep with several markers per vector, written once over a
// vector type V (see emkernel_avx2.cpp and emkernel_avx512.cpp, each built
// with its own instruction set). Each lane is one marker of one individual,
// so every per-marker sum (the mixture probability S, the tallies A and B)
// runs in its own lane in its documented order; only the individual's Q sums
// and L cross lanes, and those are added lane by lane in marker order. The
// arithmetic never asks for a fused multiply-add and contraction stays off.
//
// Everything here has internal linkage: each including file gets its own
// copy, compiled for its own instruction set.
#ifndef TARNIX_EMKERNEL_VEC_H
#define TARNIX_EMKERNEL_VEC_H

#include <cmath>
#include <cstring>
#include <vector>

#include "constants.h"
#include "emblock.h"
#include "emkernel_simd.h"
#include "genotype.h"
#include "kdispatch.h"

namespace {

// Per-block state, population-major so that the markers of one vector and
// one population load together: frequencies, 1 - P, the clamped frequencies
// (for the S = 0 fallback and labelled individuals) and their logs, the
// tallies.
struct VecBlock {
    int64_t n = 0, cap = 0;  // markers in use; capacity, a multiple of the lanes
    std::vector<double> p, q, pc, qc, lp, lq, a, b;  // [k * cap + j]
    std::vector<double> term;                        // [(j * I + i) * 2 + c]
};

// Genotype masks of one vector of markers: which copies exist, which are
// allele 2, which lanes need the weights of allele 1 (codes 0, 1, 3) and of
// allele 2 (codes 1, 2, 4).
template <typename V>
struct Masks {
    typename V::M has1, has2, two1, two2, need_q, need_p, het, hom;
};

// The logarithms of a row, left for its end so that the vector loop makes
// no calls (a call would spill every live vector register): arguments, and
// where each value goes in the block's term buffer, as twice the slot plus 1
// when the next slot (the second copy of a homozygote) takes it too. The
// capacity leaves room for a whole vector past the last entry, which V's
// branch-free append writes.
struct LogQueue {
    std::vector<double> x;
    std::vector<int64_t> at;
    int64_t n = 0;
    LogQueue(int64_t cap, int64_t lanes) : x((size_t)(cap + lanes)), at((size_t)(cap + lanes)) {}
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

// Scratch of one estimated individual over a block: the weights of each
// lane's first and second copy (exact zeros where no copy exists).
struct VecRow {
    std::vector<double> c1, c2;  // [k * cap + j]
};

// Weights of one allele (h = p or h = 1 - p per population) for one vector:
// W[k] = qo[k] * h[k], S their sum from 0 in population order, then W[k] / S.
// Lanes in need whose S is 0 are redone with the clamped frequencies hc, as
// the portable sweep does.
template <typename V, int KK>
inline typename V::D allele_weights(int32_t Kd, const typename V::D *qo, const double *h, const double *hc,
                                    int64_t cap, typename V::M need, typename V::D *W)
{
    using D = typename V::D;
    const int32_t K = KK > 0 ? KK : Kd;
    D S = V::zero();
    for (int32_t k = 0; k < K; k++) {
        W[k] = V::mul(qo[k], V::load(h + k * cap));
        S = V::add(S, W[k]);
    }
    const typename V::M zero = V::zero_lanes(S, need);
    if (__builtin_expect(V::any(zero), 0)) {
        D S2 = V::zero();
        for (int32_t k = 0; k < K; k++) {
            const D w = V::mul(qo[k], V::load(hc + k * cap));
            W[k] = V::select(zero, W[k], w);
            S2 = V::add(S2, w);
        }
        S = V::select(zero, S, S2);
    }
    for (int32_t k = 0; k < K; k++) W[k] = V::div(W[k], S);
    return S;
}

// The Q sums of the previous estimated individual, run one vector of
// markers at a time inside the next individual's pass: on their own they
// are K chains of dependent additions that would stall the pipeline;
// interleaved, they hide behind independent vector work. Adding a slot's
// exact zeros (no copy, or a spare lane) leaves a non-negative sum unchanged.
template <typename V, int KK>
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
    // Adds the copies of the vector of markers from j.
    void step(int32_t Kd, int64_t cap, int64_t j)
    {
        const int32_t K = KK > 0 ? KK : Kd;
        for (int32_t k = 0; k < K; k++) {
            const double *c1 = &rw->c1[(size_t)(k * cap + j)], *c2 = &rw->c2[(size_t)(k * cap + j)];
            double q = qn[k];
#pragma GCC unroll 8
            for (int64_t l = 0; l < V::LANES; l++) {
                q += c1[l];
                q += c2[l];
            }
            qn[k] = q;
        }
        done = j + V::LANES;
    }
    // Adds what is left of the n markers and stores the sums.
    void finish(int32_t K, int64_t cap, int64_t n, double **Qnew)
    {
        if (rw == nullptr) return;
        while (done < n) step(K, cap, done);
        for (int32_t k = 0; k < K; k++) Qnew[k][i] = qn[k];
        rw = nullptr;
    }
};

// Weights, tallies and log-likelihood terms of one estimated individual
// over the block, leaving its copies' weights in rw for its Q sums; the
// previous individual's Q sums and the previous block's L terms advance
// alongside.
template <typename V, int KK>
void estimated_row(int32_t Kd, const geno_t *codes, VecBlock &blk, VecRow &rw, LogQueue &logs,
                   QTail<V, KK> &tail, PendingTerms &pending, double &L, double **Qold, int64_t I, int64_t i)
{
    using D = typename V::D;
    const int32_t K = KK > 0 ? KK : Kd;
    constexpr int32_t CAP = KK > 0 ? KK : MAX_VEC_K;
    const int64_t cap = blk.cap;
    double *term = blk.term.data();
    const typename V::I lane_at = V::lane_offsets(4 * I);  // twice each lane's slot offset
    D qo[CAP], Wq[CAP], Wp[CAP];
    for (int32_t k = 0; k < K; k++) qo[k] = V::set1(Qold[k][i]);
    for (int64_t j = 0; j < blk.n; j += V::LANES) {
        const Masks<V> m = V::masks(codes + j);
        const D Sq = allele_weights<V, KK>(K, qo, &blk.q[(size_t)j], &blk.qc[(size_t)j], cap, m.need_q, Wq);
        const D Sp = allele_weights<V, KK>(K, qo, &blk.p[(size_t)j], &blk.pc[(size_t)j], cap, m.need_p, Wp);
        for (int32_t k = 0; k < K; k++) {
            const size_t at = (size_t)(k * cap + j);
            const D c1 = V::keep(V::select(m.two1, Wq[k], Wp[k]), m.has1);
            const D c2 = V::keep(V::select(m.two2, Wq[k], Wp[k]), m.has2);
            D b = V::load(&blk.b[at]), a = V::load(&blk.a[at]);
            b = V::add(b, c1);
            b = V::add(b, c2);
            a = V::add(a, V::keep(c1, m.two1));
            a = V::add(a, V::keep(c2, m.two2));
            V::store(&blk.b[at], b);
            V::store(&blk.a[at], a);
            V::store(&rw.c1[at], c1);
            V::store(&rw.c2[at], c2);
        }
        // A term slot without a copy holds 0; the others are filled when
        // the row's logs are settled: one per first copy (which a
        // homozygote's second copy repeats), one per heterozygote's second.
        V::zero_terms(term + (j * I + i) * 2, 2 * I);
        const typename V::I at = V::add_i(V::set1_i((j * I + i) * 4), lane_at);
        V::push(logs, V::select(m.two1, Sq, Sp), V::add_where(at, m.hom, 1), m.has1);
        V::push(logs, Sp, V::add_where(at, m.het, 2), m.het);
        if (tail.rw != nullptr) tail.step(K, cap, j);
        pending.add_fixed<2 * V::LANES>(L);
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

template <typename V, int KK>
double vec_sweep(int32_t Kd, genomat G, double **P, double **Qnew, double **Qold, int32_t t, int64_t m0, int64_t m1,
             int64_t I, const int32_t *pure, double L)
{
    const int32_t K = KK > 0 ? KK : Kd;
    const double initA = t < PSEUDO_ITERS ? PSEUDO_A * (double)I : 0.0;
    const double initB = t < PSEUDO_ITERS ? PSEUDO_B * (double)I : 0.0;
    const int64_t MB = block_size(I) / V::LANES * V::LANES > 0 ? block_size(I) / V::LANES * V::LANES : V::LANES;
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
    QTail<V, KK> tail;
    LogQueue logs(2 * MB, V::LANES);
    PendingTerms pending;
    int cur = 0;
    geno_t padded[MAX_BLOCK + V::LANES];

    for (int64_t mb = m0; mb < m1; mb += MB) {
        blk.n = m1 - mb < MB ? m1 - mb : MB;
        blk.term.swap(terms[cur]);
        prepare_block(K, P, mb, blk, initA, initB, any_labelled);
        const bool ragged = blk.n % V::LANES != 0;
        for (int64_t i = 0; i < I; i++) {
            const geno_t *row = G[i] + mb;
            // Rows lie M bytes apart, a stride the hardware does not
            // foresee: ask for a later individual's codes now.
            if (i + PREFETCH_AHEAD < I) __builtin_prefetch(G[i + PREFETCH_AHEAD] + mb);
            if (pure[i] >= 0 && pure[i] < K) {
                labelled_row(row, blk, pure[i], I, i);
                for (int64_t j = 0; j < blk.n; j += V::LANES) pending.add_fixed<2 * V::LANES>(L);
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
                estimated_row<V, KK>(K, codes, blk, rw, logs, tail, pending, L, Qold, I, i);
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
                P[k][mb + j] = tally_frequency(blk.a[at], blk.b[at]);
            }
        blk.term.swap(terms[cur]);
        // Each vector step of the next block adds two terms per lane, as
        // many as this block made per step: the next block drains it as it
        // goes, and what labelled rows leave is added at its end.
        pending.start(terms[cur].data(), (size_t)(blk.n * I * 2), I);
        cur ^= 1;
    }
    pending.add_rest(L);
    return L;
}

}  // namespace

#endif
