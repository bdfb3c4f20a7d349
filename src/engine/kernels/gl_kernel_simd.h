// The GL kernels (gl_kernel.h) written once over a vector type V (as the
// genotype kernels are, kernel_simd.h) and instantiated in gl_kernel.cpp
// (portable), gl_kernel_avx2.cpp and gl_kernel_avx512.cpp. Lanes run across
// individuals; each chunk's W words are decoded to weights by table lookup,
// gathered where the instruction set has gathers (a flat word, or an
// individual past the last, becomes weights (1, 1, 1) with lane mask 0, so
// it adds nothing and needs no branch), then each
// entry costs one division (for both 1/f and 1/(h (1-h))), and the
// log-likelihood one vector logarithm per 16 chunks.
#ifndef TARNIX_ENGINE_GL_KERNEL_SIMD_H
#define TARNIX_ENGINE_GL_KERNEL_SIMD_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "em_kernel.h"
#include "kernel_args.h"
#include "gl_kernel.h"
#include "gl_store.h"
#include "newton_kernel.h"

namespace tarnix {
namespace gl_simd {

constexpr int kLogBatch = 16;  // f >= ~eps^2 = 1e-10: 16 factors stay normal

// Decodes the words of one chunk, row[0..n) with n <= V::W (lanes past n
// are flat), to the weights and a lane mask of 1 (informative) or 0 (flat).
// Returns false when every lane is flat. No branch per lane: at low depth a
// flat word is common and unpredictable, and it decodes (its codes are 0,
// table value 1) to weights (1, 1, 1), whose f never vanishes, with mask 0.
// An instruction set with gathers specialises this (gl_kernel_avx512.cpp).
template <class V>
struct Decode {
    static bool run(const uint32_t *row, size_t n, const double *tab, double *w0, double *w1, double *w2, double *m)
    {
        uint32_t any = 0;
        for (size_t t = 0; t < V::W; t++) {
            const uint32_t word = t < n ? row[t] : kGlFlat;
            any |= word;
            const unsigned top = word & 3u;
            const double x = tab[(word >> 2) & kGlZeroCode], y = tab[word >> (2 + kGlCodeBits)];
            w0[t] = top == 0 ? 1.0 : x;
            w1[t] = top == 1 ? 1.0 : top == 0 ? x : y;
            w2[t] = top == 2 ? 1.0 : y;
            m[t] = word != kGlFlat ? 1.0 : 0.0;
        }
        return any != 0;
    }
};

// Chunk c's weights and lane mask.
template <class V>
struct Chunk {
    alignas(64) double w0[V::W], w1[V::W], w2[V::W], m[V::W];
    // Returns false when every lane is flat (the chunk adds nothing).
    bool decode(const uint32_t *row, size_t I, size_t c, const double *tab)
    {
        const size_t i0 = c * V::W, n = I - i0 < V::W ? I - i0 : V::W;
        return Decode<V>::run(row + i0, n, tab, w0, w1, w2, m);
    }
};

// Per chunk: h from Q and the marker's P, then the expected counts g~, c~
// (masked), 1/h, 1/(1-h), the factor f of the log-likelihood (1 for masked
// lanes) and the true curvature of ln f in h (0 for masked lanes; see
// curvature()).
template <class V>
struct Terms {
    typename V::reg h, omh, g, c, ih, iomh, f, curv;
};

template <class V, int KA>
inline Terms<V> terms(const Chunk<V> &ch, const double *q, size_t ip, const typename V::reg *pk, int K)
{
    using R = typename V::reg;
    const R one = V::set1(1.0), two = V::set1(2.0);
    Terms<V> t;
    R h = V::mul(V::load(q), pk[0]);
    for (int k = 1; k < K; k++) h = V::fma(V::load(q + k * ip), pk[k], h);
    t.h = h;
    t.omh = V::sub(one, h);
    const R m = V::load(ch.m);
    const R w0 = V::load(ch.w0), w1 = V::load(ch.w1), w2 = V::load(ch.w2);
    const R f0 = V::mul(w0, V::mul(t.omh, t.omh));
    const R f1 = V::mul(w1, V::mul(h, t.omh));
    const R f2 = V::mul(w2, V::mul(h, h));
    const R f = V::add(V::add(f0, f1), f2);
    // One division for 1/f and 1/(h (1-h)): f >= ~1e-10 and h (1-h) >=
    // ~1e-5, so the product stays far from the underflow range.
    const R hw = V::mul(h, t.omh);
    const R r = V::div(one, V::mul(f, hw));
    const R mr = V::mul(m, V::mul(r, hw));
    t.g = V::mul(V::fma(two, f2, f1), mr);
    t.c = V::mul(V::fma(two, f0, f1), mr);
    const R rf = V::mul(r, f);
    t.ih = V::mul(t.omh, rf);
    t.iomh = V::mul(h, rf);
    t.f = V::fma(m, V::sub(f, one), one);  // f where informative, 1 elsewhere
    // -(ln f)'' = (f'/f)^2 - f''/f with f'/f = g~/h - c~/(1-h) and
    // f'' = 2 (w0 - w1 + w2).
    const R d = V::sub(V::mul(t.g, t.ih), V::mul(t.c, t.iomh));
    t.curv = V::sub(V::mul(d, d), V::mul(V::mul(two, V::add(V::sub(w0, w1), w2)), mr));
    return t;
}

// The curvature of one entry for the Newton maps, as the two weights
// (alpha, beta) of p p' and (1-p)(1-p)' for the Q row (the P row uses their
// sum). The EM surrogate's weights are g~/h^2 and c~/(1-h)^2; these are the
// true curvature -(ln f)'' (never above the surrogate's sum) where it is
// positive, else 0, split as alpha = min(g~/h^2, curvature) and the rest.
// On the simplex and in a P row only the sum alpha + beta counts, so the
// step is Newton's where every entry is log-concave in h (all entries of
// the simulator's read model are: its heterozygote likelihood is at least
// the geometric mean of the homozygotes'), and each entry's matrix stays
// positive semidefinite, so no row needs a check. The surrogate took many
// more iterations where the GLs are vague (27 against 15 at 2x).
template <class V>
inline void curvature(const Terms<V> &e, typename V::reg *alpha, typename V::reg *beta)
{
    const typename V::reg zero = V::zero();
    const typename V::reg w = V::select_gt(e.curv, zero, e.curv, zero);
    *alpha = V::select_gt(*alpha, w, w, *alpha);
    *beta = V::sub(w, *alpha);
}

template <class V>
class LogBatch {
  public:
    using R = typename V::reg;
    void add(R f)
    {
        prod_ = V::mul(prod_, f);
        if (++n_ == kLogBatch) {
            acc_ = V::add(acc_, V::log(prod_));
            prod_ = V::set1(1.0);
            n_ = 0;
        }
    }
    double total()
    {
        if (n_ > 0) acc_ = V::add(acc_, V::log(prod_));
        return V::hsum(acc_);
    }

  private:
    R acc_ = V::zero(), prod_ = V::set1(1.0);
    int n_ = 0;
};

template <class V, int KK, bool LL>
void em_simd(const GlKernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik)
{
    using R = typename V::reg;
    constexpr int KA = KK > 0 ? KK : kMaxK;
    const int K = KK > 0 ? KK : a.K;
    const size_t I = a.n_individuals, ip = a.i_pad, W = V::W, chunks = (I + W - 1) / W;
    const double *tab = gl_code_values();
    Chunk<V> ch;
    double ll = 0.0;
    for (size_t j = j0; j < j1; j++) {
        if (a.skip != nullptr && a.skip[j]) continue;
        const uint32_t *row = a.words + j * a.row_words;
        const double *p = a.P + j * static_cast<size_t>(K);
        R pk[KA], ompk[KA], Ak[KA], Bk[KA];
        for (int k = 0; k < K; k++) {
            pk[k] = V::set1(p[k]);
            ompk[k] = V::set1(1.0 - p[k]);
            Ak[k] = Bk[k] = V::zero();
        }
        LogBatch<V> lb;
        for (size_t c = 0; c < chunks; c++) {
            if (!ch.decode(row, I, c, tab)) continue;
            const double *q = a.Q + c * W;
            double *t = T + c * W;
            const Terms<V> e = terms<V, KA>(ch, q, ip, pk, K);
            const R av = V::mul(e.g, e.ih), bv = V::mul(e.c, e.iomh);
            for (int k = 0; k < K; k++) {
                const R qk = V::load(q + k * ip);
                Ak[k] = V::fma(qk, av, Ak[k]);
                Bk[k] = V::fma(qk, bv, Bk[k]);
                V::store(t + k * ip, V::fma(av, pk[k], V::fma(bv, ompk[k], V::load(t + k * ip))));
            }
            if (LL) lb.add(e.f);
        }
        if (LL) ll += lb.total();
        for (int k = 0; k < K; k++) P_new[j * K + k] = updated_frequency(p[k], V::hsum(Ak[k]), V::hsum(Bk[k]), a.eps);
    }
    if (LL) *loglik = ll;
}

// DIAG: only the Hessian's diagonal, entry k in row k of H
// (a.hessian_diagonal).
template <class V, int KK, bool LL, bool DIAG>
void q_simd(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik)
{
    using R = typename V::reg;
    constexpr int KA = KK > 0 ? KK : kMaxK;
    const int K = KK > 0 ? KK : a.K;
    const size_t I = a.n_individuals, ip = a.i_pad, W = V::W, chunks = (I + W - 1) / W;
    const double *tab = gl_code_values();
    double pp[tri_size(KA)], oo[tri_size(KA)];
    Chunk<V> ch;
    double ll = 0.0;
    for (size_t j = j0; j < j1; j++) {
        if (a.skip != nullptr && a.skip[j]) continue;
        const uint32_t *row = a.words + j * a.row_words;
        const double *p = a.P + j * static_cast<size_t>(K);
        R pk[KA], ompk[KA];
        for (int k = 0, t = 0; k < K; k++) {
            pk[k] = V::set1(p[k]);
            ompk[k] = V::set1(1.0 - p[k]);
            for (int l = k; l < (DIAG ? k + 1 : K); l++, t++) {
                pp[t] = p[k] * p[l];
                oo[t] = (1.0 - p[k]) * (1.0 - p[l]);
            }
        }
        LogBatch<V> lb;
        for (size_t c = 0; c < chunks; c++) {
            if (!ch.decode(row, I, c, tab)) continue;
            const double *q = a.Q + c * W;
            const Terms<V> e = terms<V, KA>(ch, q, ip, pk, K);
            const R av = V::mul(e.g, e.ih), bv = V::mul(e.c, e.iomh);
            R alpha = V::mul(av, e.ih), beta = V::mul(bv, e.iomh);
            curvature<V>(e, &alpha, &beta);
            double *gr = G + c * W, *hs = H + c * W;
            for (int k = 0, t = 0; k < K; k++) {
                V::store(gr + k * ip, V::fma(av, pk[k], V::fma(bv, ompk[k], V::load(gr + k * ip))));
                for (int l = k; l < (DIAG ? k + 1 : K); l++, t++)
                    V::store(hs + t * ip,
                             V::fma(alpha, V::set1(pp[t]), V::fma(beta, V::set1(oo[t]), V::load(hs + t * ip))));
            }
            if (LL) lb.add(e.f);
        }
        if (LL) ll += lb.total();
    }
    if (LL) *loglik = ll;
}

template <class V, int KK>
void p_simd(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    using R = typename V::reg;
    constexpr int KA = KK > 0 ? KK : kMaxK;
    const int K = KK > 0 ? KK : a.K;
    const size_t I = a.n_individuals, ip = a.i_pad, W = V::W, chunks = (I + W - 1) / W;
    const size_t tri = tri_size(static_cast<size_t>(K));
    const double *tab = gl_code_values();
    Chunk<V> ch;
    R hacc[tri_size(KA)];
    for (size_t j = j0; j < j1; j++) {
        if (a.skip != nullptr && a.skip[j]) continue;
        const uint32_t *row = a.words + j * a.row_words;
        const double *p = a.P + j * static_cast<size_t>(K);
        R pk[KA], gacc[KA];
        for (int k = 0; k < K; k++) {
            pk[k] = V::set1(p[k]);
            gacc[k] = V::zero();
        }
        for (size_t t = 0; t < tri; t++) hacc[t] = V::zero();
        for (size_t c = 0; c < chunks; c++) {
            if (!ch.decode(row, I, c, tab)) continue;
            const double *q = a.Q + c * W;
            const Terms<V> e = terms<V, KA>(ch, q, ip, pk, K);
            const R av = V::mul(e.g, e.ih), bv = V::mul(e.c, e.iomh);
            const R d = V::sub(av, bv), w = V::select_gt(e.curv, V::zero(), e.curv, V::zero());
            R qk[KA];
            for (int k = 0; k < K; k++) qk[k] = V::load(q + k * ip);
            for (int k = 0, t = 0; k < K; k++) {
                gacc[k] = V::fma(qk[k], d, gacc[k]);
                const R wq = V::mul(w, qk[k]);
                for (int l = k; l < K; l++, t++) hacc[t] = V::fma(wq, qk[l], hacc[t]);
            }
        }
        for (int k = 0; k < K; k++) G[j * K + k] = V::hsum(gacc[k]);
        for (size_t t = 0; t < tri; t++) H[j * tri + t] = V::hsum(hacc[t]);
    }
}

// K fixed at compile time up to 16 (as for the genotype EM kernel): whole GL
// fits at K = 7-16 ran 11-24 % faster than with the run-time K
// (docs/engine-performance.md).
template <class F>
void by_k(int K, F f)
{
    switch (K) {
    case 1: f(std::integral_constant<int, 1>()); break;
    case 2: f(std::integral_constant<int, 2>()); break;
    case 3: f(std::integral_constant<int, 3>()); break;
    case 4: f(std::integral_constant<int, 4>()); break;
    case 5: f(std::integral_constant<int, 5>()); break;
    case 6: f(std::integral_constant<int, 6>()); break;
    case 7: f(std::integral_constant<int, 7>()); break;
    case 8: f(std::integral_constant<int, 8>()); break;
    case 9: f(std::integral_constant<int, 9>()); break;
    case 10: f(std::integral_constant<int, 10>()); break;
    case 11: f(std::integral_constant<int, 11>()); break;
    case 12: f(std::integral_constant<int, 12>()); break;
    case 13: f(std::integral_constant<int, 13>()); break;
    case 14: f(std::integral_constant<int, 14>()); break;
    case 15: f(std::integral_constant<int, 15>()); break;
    case 16: f(std::integral_constant<int, 16>()); break;
    default: f(std::integral_constant<int, 0>()); break;
    }
}

template <class V>
void em_dispatch(const GlKernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik)
{
    by_k(a.K, [&](auto kk) {
        constexpr int KK = decltype(kk)::value;
        if (loglik != nullptr)
            em_simd<V, KK, true>(a, j0, j1, P_new, T, loglik);
        else
            em_simd<V, KK, false>(a, j0, j1, P_new, T, nullptr);
    });
}

template <class V>
void q_dispatch(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik)
{
    by_k(a.K, [&](auto kk) {
        constexpr int KK = decltype(kk)::value;
        if (a.hessian_diagonal) {
            if (loglik != nullptr)
                q_simd<V, KK, true, true>(a, j0, j1, G, H, loglik);
            else
                q_simd<V, KK, false, true>(a, j0, j1, G, H, nullptr);
        } else if (loglik != nullptr) {
            q_simd<V, KK, true, false>(a, j0, j1, G, H, loglik);
        } else {
            q_simd<V, KK, false, false>(a, j0, j1, G, H, nullptr);
        }
    });
}

template <class V>
void p_dispatch(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    by_k(a.K, [&](auto kk) { p_simd<V, decltype(kk)::value>(a, j0, j1, G, H); });
}

}  // namespace gl_simd
}  // namespace tarnix

#endif
