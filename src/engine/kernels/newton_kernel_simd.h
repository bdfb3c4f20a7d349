// The Newton kernels written once over a vector type V (see kernel_simd.h
// for V and the code tables) and instantiated in newton_kernel.cpp,
// newton_kernel_avx2.cpp and newton_kernel_avx512.cpp; lanes run across
// individuals, as in the EM kernel.
#ifndef TARNIX_ENGINE_NEWTON_KERNEL_SIMD_H
#define TARNIX_ENGINE_NEWTON_KERNEL_SIMD_H

#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel_args.h"
#include "kernel_simd.h"
#include "newton_kernel.h"

namespace tarnix {
namespace simd_detail {

// DIAG: only the Hessian's diagonal (a.hessian_diagonal).
template <class V, int KK, bool LL, bool DIAG>
void q_derivatives_simd(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik)
{
    using R = typename V::reg;
    constexpr int KA = KK > 0 ? KK : kMaxK;
    const int K = KK > 0 ? KK : a.K;
    const size_t ip = a.i_pad, W = V::W;
    const R one = V::set1(1.0);
    // Products of the marker's frequencies, per triangle entry (per
    // component when DIAG).
    double pp[tri_size(KA)], oo[tri_size(KA)];
    double ll = 0.0;
    for (size_t j = j0; j < j1; j++) {
        if (a.skip != nullptr && a.skip[j]) continue;
        const double *p = a.P + j * static_cast<size_t>(K);
        R pk[KA], ompk[KA];
        for (int k = 0, t = 0; k < K; k++) {
            pk[k] = V::set1(p[k]);
            ompk[k] = V::set1(1.0 - p[k]);
            if (DIAG) {
                pp[k] = p[k] * p[k];
                oo[k] = (1.0 - p[k]) * (1.0 - p[k]);
                continue;
            }
            for (int l = k; l < K; l++, t++) {
                pp[t] = p[k] * p[l];
                oo[t] = (1.0 - p[k]) * (1.0 - p[l]);
            }
        }
        LogLikelihoodBatch<V> llb;
        for_each_chunk<V>(a.genotypes + j * a.row_bytes, a.n_individuals, [&](size_t c, R g, R cc) {
            const double *q = a.Q + c * W;
            R h = V::mul(V::load(q), pk[0]);
            for (int k = 1; k < K; k++) h = V::fma(V::load(q + k * ip), pk[k], h);
            const R omh = V::sub(one, h);
            const R r = V::div(one, V::mul(h, omh));
            const R ih = V::mul(omh, r), iomh = V::mul(h, r);  // 1/h, 1/(1-h)
            const R av = V::mul(g, ih), bv = V::mul(cc, iomh);
            const R alpha = V::mul(av, ih), beta = V::mul(bv, iomh);
            double *gr = G + c * W, *hs = H + c * W;
            for (int k = 0, t = 0; k < K; k++) {
                V::store(gr + k * ip, V::fma(av, pk[k], V::fma(bv, ompk[k], V::load(gr + k * ip))));
                if (DIAG) {
                    V::store(hs + k * ip, V::fma(alpha, V::set1(pp[k]), V::fma(beta, V::set1(oo[k]), V::load(hs + k * ip))));
                    continue;
                }
                for (int l = k; l < K; l++, t++)
                    V::store(hs + t * ip, V::fma(alpha, V::set1(pp[t]), V::fma(beta, V::set1(oo[t]), V::load(hs + t * ip))));
            }
            if (LL) llb.add(g, cc, h, omh);
        });
        if (LL) ll += llb.total();
    }
    if (LL) *loglik = ll;
}

// From this K on, the kernels run their loops turned (q_derivatives_grouped,
// p_derivatives_tiled). Below it one marker's sums fit in the registers and
// the plain loops, having less to keep per marker, are faster; from K = 5
// the turned ones are, by a quarter per update (docs/engine-performance.md,
// "Turned loops from K = 5").
constexpr int kTurnedFromK = 5;

// q_derivatives_simd's contract for a fixed K, computed in another order.
// Markers are taken kGroup at a time; for each chunk of individuals the
// group's markers run innermost, so the chunk's gradient sums stay in
// registers instead of travelling to and from memory once per marker, and
// each marker's log-likelihood is batched over the chunks in order as
// there. The Hessian's entry (k, l) is taken apart as
//     alpha p_k p_l + beta (1-p_k)(1-p_l)
//         = (alpha + beta) p_k p_l - beta p_k - beta p_l + beta,
// so that it costs one multiply-add per entry instead of two: the sums S_kl
// of (alpha + beta) p_k p_l, r_k of beta p_k and s of beta are formed over
// the group in tiles of CT chunks x TT sums held in registers, and then
// S_kl - r_k - r_l + s is added to H. The diagonal-only kernel (DIAG) does
// the same for the entries (k, k) alone, so its diagonal has the same bits
// as the full one's. The parts cancel only where both p are near one and
// beta dominates, a relative error far below what a Newton step notices.
template <class V, int K, bool LL, bool DIAG>
void q_derivatives_grouped(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik)
{
    using R = typename V::reg;
    constexpr size_t W = V::W, kGroup = 64;
    constexpr size_t CT = W == 8 ? 2 : 1, TT = 8;
    // Sums per chunk: the n_pairs sums S (the triangle, or its diagonal),
    // then r_0 .. r_{K-1} and s.
    constexpr size_t n_pairs = DIAG ? K : tri_size(K), n_sums = n_pairs + K + 1;
    const size_t ip = a.i_pad;
    const ChunkDecoder<V> dec(a.n_individuals);
    const size_t n_chunks = dec.chunks();
    const R one = V::set1(1.0);

    // Per marker of the group: its row of codes and its frequencies; per
    // marker and sum, the factor its weight is multiplied by; per marker
    // and chunk of a tile, the weights alpha + beta and beta and the
    // gradient's a and b.
    struct Marker {
        const uint8_t *row;
        double p[K], omp[K];
    };
    thread_local std::vector<Marker> group;
    thread_local std::vector<double> factor, weight, sums;
    group.resize(kGroup);
    factor.resize(kGroup * n_sums);
    weight.resize(kGroup * CT * 4 * W);
    sums.resize(n_sums * CT * W);
    LogLikelihoodBatch<V> llb[kGroup];
    double ll = 0.0;

    size_t j = j0;
    while (j < j1) {
        size_t ng = 0;
        for (; j < j1 && ng < kGroup; j++) {
            if (a.skip != nullptr && a.skip[j]) continue;
            Marker &m = group[ng];
            m.row = a.genotypes + j * a.row_bytes;
            const double *p = a.P + j * static_cast<size_t>(K);
            double *f = factor.data() + ng * n_sums;
            for (int k = 0, t = 0; k < K; k++) {
                m.p[k] = p[k];
                m.omp[k] = 1.0 - p[k];
                for (int l = k; l < (DIAG ? k + 1 : K); l++, t++) f[t] = p[k] * p[l];
                f[n_pairs + k] = p[k];
            }
            f[n_pairs + K] = 1.0;
            if (LL) llb[ng].reset();
            ng++;
        }
        if (ng == 0) break;
        for (size_t c0 = 0; c0 < n_chunks; c0 += CT) {
            const size_t nc = std::min(CT, n_chunks - c0);
            for (size_t ci = 0; ci < nc; ci++) {
                const size_t c = c0 + ci;
                const double *q = a.Q + c * W;
                double *gr = G + c * W;
                R qk[K], gacc[K];
                for (int k = 0; k < K; k++) {
                    qk[k] = V::load(q + k * ip);
                    gacc[k] = V::load(gr + k * ip);
                }
                // First the markers' terms, independent of each other so
                // that their chains of h overlap; then the gradient, whose
                // sums do depend on the previous marker.
                for (size_t r = 0; r < ng; r++) {
                    const Marker &m = group[r];
                    R g, cc;
                    dec.decode(m.row, c, &g, &cc);
                    R h = V::mul(qk[0], V::set1(m.p[0]));
                    for (int k = 1; k < K; k++) h = V::fma(qk[k], V::set1(m.p[k]), h);
                    const R omh = V::sub(one, h);
                    const R rr = V::div(one, V::mul(h, omh));
                    const R ih = V::mul(omh, rr), iomh = V::mul(h, rr);
                    const R av = V::mul(g, ih), bv = V::mul(cc, iomh);
                    const R alpha = V::mul(av, ih), beta = V::mul(bv, iomh);
                    double *wr = weight.data() + (r * CT + ci) * 4 * W;
                    V::store(wr, V::add(alpha, beta));
                    V::store(wr + W, beta);
                    V::store(wr + 2 * W, av);
                    V::store(wr + 3 * W, bv);
                    if (LL) llb[r].add(g, cc, h, omh);
                }
                for (size_t r = 0; r < ng; r++) {
                    const Marker &m = group[r];
                    const double *wr = weight.data() + (r * CT + ci) * 4 * W;
                    const R av = V::load(wr + 2 * W), bv = V::load(wr + 3 * W);
                    for (int k = 0; k < K; k++)
                        gacc[k] = V::fma(av, V::set1(m.p[k]), V::fma(bv, V::set1(m.omp[k]), gacc[k]));
                }
                for (int k = 0; k < K; k++) V::store(gr + k * ip, gacc[k]);
            }
            // The group's sums for this tile of chunks: S with the weight
            // alpha + beta, then r and s with beta.
            for (size_t t0 = 0; t0 < n_sums; t0 += TT) {
                const size_t nt = std::min(TT, n_sums - t0);
                R acc[CT][TT];
                for (size_t ci = 0; ci < CT; ci++)
                    for (size_t t = 0; t < TT; t++) acc[ci][t] = V::zero();
                for (size_t r = 0; r < ng; r++) {
                    const double *f = factor.data() + r * n_sums + t0;
                    for (size_t ci = 0; ci < nc; ci++) {
                        const R w = V::load(weight.data() + (r * CT + ci) * 4 * W);
                        const R b = V::load(weight.data() + (r * CT + ci) * 4 * W + W);
                        if (t0 + TT <= n_pairs)
                            for (size_t t = 0; t < TT; t++) acc[ci][t] = V::fma(w, V::set1(f[t]), acc[ci][t]);
                        else
                            for (size_t t = 0; t < nt; t++)
                                acc[ci][t] = V::fma(t0 + t < n_pairs ? w : b, V::set1(f[t]), acc[ci][t]);
                    }
                }
                for (size_t ci = 0; ci < nc; ci++)
                    for (size_t t = 0; t < nt; t++) V::store(sums.data() + ((t0 + t) * CT + ci) * W, acc[ci][t]);
            }
            for (size_t ci = 0; ci < nc; ci++) {
                auto sum = [&](size_t t) { return V::load(sums.data() + (t * CT + ci) * W); };
                const R sb = sum(n_pairs + K);
                double *hs = H + (c0 + ci) * W;
                for (int k = 0, t = 0; k < K; k++) {
                    const R rk = sum(n_pairs + k);
                    for (int l = k; l < (DIAG ? k + 1 : K); l++, t++) {
                        const R part = V::add(V::sub(V::sub(sum(t), rk), sum(n_pairs + l)), sb);
                        V::store(hs + t * ip, V::add(V::load(hs + t * ip), part));
                    }
                }
            }
        }
        if (LL)
            for (size_t r = 0; r < ng; r++) ll += llb[r].total();
    }
    if (LL) *loglik = ll;
}

// The P pass's terms at one chunk of individuals: loads their K components
// of Q into qk and sets d = a - b, the gradient's factor, and w = a/h +
// b/(1-h), the Hessian's weight (a = g/h, b = (2-g)/(1-h)).
template <class V>
inline void p_chunk_terms(const double *q, size_t ip, int K, const typename V::reg *pk, typename V::reg g,
                          typename V::reg cc, typename V::reg *qk, typename V::reg *d, typename V::reg *w)
{
    using R = typename V::reg;
    const R one = V::set1(1.0);
    qk[0] = V::load(q);
    R h = V::mul(qk[0], pk[0]);
    for (int k = 1; k < K; k++) {
        qk[k] = V::load(q + k * ip);
        h = V::fma(qk[k], pk[k], h);
    }
    const R omh = V::sub(one, h);
    const R r = V::div(one, V::mul(h, omh));
    const R ih = V::mul(omh, r), iomh = V::mul(h, r);
    const R av = V::mul(g, ih), bv = V::mul(cc, iomh);
    *d = V::sub(av, bv);
    *w = V::fma(av, ih, V::mul(bv, iomh));
}

template <class V, int KK>
void p_derivatives_simd(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    using R = typename V::reg;
    constexpr int KA = KK > 0 ? KK : kMaxK;
    const int K = KK > 0 ? KK : a.K;
    const size_t ip = a.i_pad, W = V::W, tri = tri_size(static_cast<size_t>(K));
    R hacc[tri_size(KA)];
    for (size_t j = j0; j < j1; j++) {
        if (a.skip != nullptr && a.skip[j]) continue;
        const double *p = a.P + j * static_cast<size_t>(K);
        R pk[KA], gacc[KA];
        for (int k = 0; k < K; k++) {
            pk[k] = V::set1(p[k]);
            gacc[k] = V::zero();
        }
        for (size_t t = 0; t < tri; t++) hacc[t] = V::zero();
        for_each_chunk<V>(a.genotypes + j * a.row_bytes, a.n_individuals, [&](size_t c, R g, R cc) {
            R qk[KA], d, w;
            p_chunk_terms<V>(a.Q + c * W, ip, K, pk, g, cc, qk, &d, &w);
            for (int k = 0, t = 0; k < K; k++) {
                gacc[k] = V::fma(qk[k], d, gacc[k]);
                const R wq = V::mul(w, qk[k]);
                for (int l = k; l < K; l++, t++) hacc[t] = V::fma(wq, qk[l], hacc[t]);
            }
        });
        for (int k = 0; k < K; k++) G[j * K + k] = V::hsum(gacc[k]);
        for (size_t t = 0; t < tri; t++) H[j * tri + t] = V::hsum(hacc[t]);
    }
}

// p_derivatives_simd's contract for a fixed K, computed in another order.
// The triangle entry t = (k, l) of marker j's Hessian is sum_i w_ij z_it with
// w_ij = g/h^2 + (2-g)/(1-h)^2 and z_it = q_ik q_il: a product of a weight
// row per marker and a pair-product row per entry, both over individuals.
// Over runs of kRun individuals, the weights of up to kGroup markers and the
// pair products are written to a per-thread work area and multiplied in
// tiles of TR markers x TT entries held in registers, each weight and pair
// product loaded once per tile. A marker's sums add the runs in order, so
// its result does not depend on which markers share its block.
//
// The weights, the pair products and a run's sums are single precision
// (V::Single, twice the lanes per instruction), each run's sum added to the
// Hessian in double. The terms are positive, so nothing cancels: a run's
// sum is within a relative 1e-6 or so of the exact one, and so is the
// sum of runs.
// The Hessian only shapes a row's Newton step, whose fixed points are set
// by the gradient, and the gradient stays double. The multiply-adds of
// these tiles are most of a Newton update's work at large K; in single
// precision a K = 16 update took about 0.88 times as long, and the K
// sweep's fits still stopped at their optima (docs/engine-performance.md,
// "Single-precision P Hessians").
template <class V, int K>
void p_derivatives_tiled(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    using R = typename V::reg;
    using S = typename V::Single;
    using SR = typename S::reg;
    constexpr size_t W = V::W, SW = S::W, tri = tri_size(K);
    // Tiles that fit the register file with the loaded operands: 32
    // registers on AVX-512, 16 on AVX2.
    constexpr size_t TR = W == 8 ? 4 : 2, TT = 4;
    constexpr size_t tri_pad = (tri + TT - 1) / TT * TT;
    constexpr size_t kRun = 512, CB = kRun / W, kGroup = 16;
    // Rows of the work area are one vector longer than a run: at a stride of
    // a power of two a tile's eight loads would all fall in one set of the
    // level-1 cache and collide there.
    constexpr size_t RS = CB * W + SW;
    static_assert(kGroup % TR == 0, "whole marker tiles per group");
    static_assert(SW == 2 * W, "a single-precision vector holds two chunks");
    const size_t ip = a.i_pad, n_chunks = (a.n_individuals + W - 1) / W;

    thread_local std::vector<float> work;
    thread_local std::vector<size_t> markers;
    work.resize((tri_pad + kGroup) * RS);
    float *Z = work.data(), *Wt = Z + tri_pad * RS;
    // Pair-product rows past the triangle fill the last tile: zero.
    std::fill(Z + tri * RS, Z + tri_pad * RS, 0.0f);
    markers.clear();
    for (size_t j = j0; j < j1; j++) {
        if (a.skip != nullptr && a.skip[j]) continue;
        markers.push_back(j);
        std::fill(G + j * K, G + (j + 1) * K, 0.0);
        std::fill(H + j * tri, H + (j + 1) * tri, 0.0);
    }

    for (size_t c0 = 0; c0 < n_chunks; c0 += CB) {
        const size_t nc = std::min(CB, n_chunks - c0);
        // Single-precision vectors of the run; an odd chunk count leaves
        // half of the last one, which is zeroed.
        const size_t ns = (nc + 1) / 2, tail = nc * W, end = ns * SW;
        for (size_t c = 0; c < nc; c++) {
            const double *q = a.Q + (c0 + c) * W;
            R qk[K];
            for (int k = 0; k < K; k++) qk[k] = V::load(q + k * ip);
            for (int k = 0, t = 0; k < K; k++)
                for (int l = k; l < K; l++, t++) V::store_single(Z + t * RS + c * W, V::mul(qk[k], qk[l]));
        }
        for (size_t t = 0; t < tri; t++) std::fill(Z + t * RS + tail, Z + t * RS + end, 0.0f);
        for (size_t g0 = 0; g0 < markers.size(); g0 += kGroup) {
            const size_t ng = std::min(kGroup, markers.size() - g0);
            for (size_t r = 0; r < kGroup; r++) {
                float *wr = Wt + r * RS;
                if (r >= ng) {
                    // Rows of an incomplete group's last tile: zero weights.
                    std::fill(wr, wr + end, 0.0f);
                    continue;
                }
                std::fill(wr + tail, wr + end, 0.0f);
                const size_t j = markers[g0 + r];
                const double *p = a.P + j * K;
                R pk[K], gacc[K];
                for (int k = 0; k < K; k++) {
                    pk[k] = V::set1(p[k]);
                    gacc[k] = V::zero();
                }
                for_each_chunk_in<V>(a.genotypes + j * a.row_bytes, a.n_individuals, c0, c0 + nc,
                                     [&](size_t c, R g, R cc) {
                                         R qk[K], d, w;
                                         p_chunk_terms<V>(a.Q + c * W, ip, K, pk, g, cc, qk, &d, &w);
                                         V::store_single(wr + (c - c0) * W, w);
                                         for (int k = 0; k < K; k++) gacc[k] = V::fma(qk[k], d, gacc[k]);
                                     });
                for (int k = 0; k < K; k++) G[j * K + k] += V::hsum(gacc[k]);
            }
            for (size_t r0 = 0; r0 < ng; r0 += TR)
                for (size_t t0 = 0; t0 < tri_pad; t0 += TT) {
                    SR acc[TR][TT];
                    for (size_t r = 0; r < TR; r++)
                        for (size_t t = 0; t < TT; t++) acc[r][t] = S::zero();
                    for (size_t c = 0; c < end; c += SW) {
                        SR wv[TR], zv[TT];
                        for (size_t r = 0; r < TR; r++) wv[r] = S::load(Wt + (r0 + r) * RS + c);
                        for (size_t t = 0; t < TT; t++) zv[t] = S::load(Z + (t0 + t) * RS + c);
                        for (size_t r = 0; r < TR; r++)
                            for (size_t t = 0; t < TT; t++) acc[r][t] = S::fma(wv[r], zv[t], acc[r][t]);
                    }
                    for (size_t r = 0; r < TR && r0 + r < ng; r++) {
                        double *hj = H + markers[g0 + r0 + r] * tri;
                        for (size_t t = 0; t < TT && t0 + t < tri; t++) hj[t0 + t] += S::hsum(acc[r][t]);
                    }
                }
        }
    }
}

// Calls run(std::integral_constant<int, K>) for K up to 20, the K that
// sweeps commonly reach, where the accumulators of a fixed K stay in
// registers and the turned loops run (a runtime K keeps them in memory
// and runs the plain loops: at K = 17 an update cost 2.4 times K = 16's
// before K = 17-20 were fixed), else run(std::integral_constant<int, 0>)
// for the generic loops.
template <class Run>
void with_fixed_k(int K, Run run)
{
    switch (K) {
    case 1: run(std::integral_constant<int, 1>()); break;
    case 2: run(std::integral_constant<int, 2>()); break;
    case 3: run(std::integral_constant<int, 3>()); break;
    case 4: run(std::integral_constant<int, 4>()); break;
    case 5: run(std::integral_constant<int, 5>()); break;
    case 6: run(std::integral_constant<int, 6>()); break;
    case 7: run(std::integral_constant<int, 7>()); break;
    case 8: run(std::integral_constant<int, 8>()); break;
    case 9: run(std::integral_constant<int, 9>()); break;
    case 10: run(std::integral_constant<int, 10>()); break;
    case 11: run(std::integral_constant<int, 11>()); break;
    case 12: run(std::integral_constant<int, 12>()); break;
    case 13: run(std::integral_constant<int, 13>()); break;
    case 14: run(std::integral_constant<int, 14>()); break;
    case 15: run(std::integral_constant<int, 15>()); break;
    case 16: run(std::integral_constant<int, 16>()); break;
    case 17: run(std::integral_constant<int, 17>()); break;
    case 18: run(std::integral_constant<int, 18>()); break;
    case 19: run(std::integral_constant<int, 19>()); break;
    case 20: run(std::integral_constant<int, 20>()); break;
    default: run(std::integral_constant<int, 0>()); break;
    }
}

template <class V>
void q_derivatives_dispatch(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik)
{
    auto run = [&](auto kk) {
        constexpr int KK = decltype(kk)::value;
        const bool ll = loglik != nullptr;
        if constexpr (KK >= kTurnedFromK) {
            if (a.hessian_diagonal)
                ll ? q_derivatives_grouped<V, KK, true, true>(a, j0, j1, G, H, loglik)
                   : q_derivatives_grouped<V, KK, false, true>(a, j0, j1, G, H, nullptr);
            else
                ll ? q_derivatives_grouped<V, KK, true, false>(a, j0, j1, G, H, loglik)
                   : q_derivatives_grouped<V, KK, false, false>(a, j0, j1, G, H, nullptr);
        } else if (a.hessian_diagonal) {
            ll ? q_derivatives_simd<V, KK, true, true>(a, j0, j1, G, H, loglik)
               : q_derivatives_simd<V, KK, false, true>(a, j0, j1, G, H, nullptr);
        } else {
            ll ? q_derivatives_simd<V, KK, true, false>(a, j0, j1, G, H, loglik)
               : q_derivatives_simd<V, KK, false, false>(a, j0, j1, G, H, nullptr);
        }
    };
    with_fixed_k(a.K, run);
}

template <class V>
void p_derivatives_dispatch(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    auto run = [&](auto kk) {
        constexpr int KK = decltype(kk)::value;
        if constexpr (KK >= kTurnedFromK)
            p_derivatives_tiled<V, KK>(a, j0, j1, G, H);
        else
            p_derivatives_simd<V, KK>(a, j0, j1, G, H);
    };
    with_fixed_k(a.K, run);
}

}  // namespace simd_detail
}  // namespace tarnix

#endif
