// The Newton kernels written once over a vector type V (see kernel_simd.h
// for V and the code tables) and instantiated in newton_kernel.cpp,
// newton_kernel_avx2.cpp and newton_kernel_avx512.cpp; lanes run across
// individuals, as in the EM kernel.
#ifndef TARNIX_ENGINE_NEWTON_KERNEL_SIMD_H
#define TARNIX_ENGINE_NEWTON_KERNEL_SIMD_H

#include <cstring>

#include "fit_options.h"
#include "kernel_simd.h"
#include "newton_kernel.h"

namespace tarnix {
namespace simd_detail {

// DIAG: only the Hessian's diagonal (a.hessian_diagonal).
template <class V, int KK, bool LL, bool DIAG>
void q_derivatives_simd(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik)
{
    using R = typename V::reg;
    // With KK fixed the local arrays have exactly the length needed. KK = 0 reads K from a.K at
    // run time and sizes them for kMaxK, so a.K must not exceed kMaxK.
    constexpr int KA = KK > 0 ? KK : kMaxK;
    const int K = KK > 0 ? KK : a.K;
    const size_t ip = a.i_pad, W = V::W;
    const R one = V::set1(1.0);
    // Products of the marker's frequencies, per triangle entry (per
    // component when DIAG).
    double pp[tri_size(KA)], oo[tri_size(KA)];
    double ll = 0.0;
    for (size_t j = j0; j < j1; j++) {
        // A skipped marker adds nothing to G, H or the log-likelihood.
        if (a.skip != nullptr && a.skip[j]) continue;
        const double *p = a.P + j * static_cast<size_t>(K);
        R pk[KA], ompk[KA];
        // t walks the upper triangle row by row: for K = 3 the entries are (0,0), (0,1), (0,2),
        // (1,1), (1,2), (2,2). The store loop below must walk it in the same order.
        for (int k = 0, t = 0; k < K; k++) {
            pk[k] = V::set1(p[k]);
            ompk[k] = V::set1(1.0 - p[k]);
            if (DIAG) {
                // In diagonal form the index is k itself and t stays 0, so H needs K runs of ip
                // values instead of a whole triangle.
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
        // Each entry contributes g ln h + cc ln(1 - h), and the derivatives are of that sum. Chunk
        // c covers the individuals from c * W on, and component k of Q, G and H starts k * ip
        // further along.
        for_each_chunk<V>(a.genotypes + j * a.row_bytes, a.n_individuals, [&](size_t c, R g, R cc) {
            const double *q = a.Q + c * W;
            R h = V::mul(V::load(q), pk[0]);
            for (int k = 1; k < K; k++) h = V::fma(V::load(q + k * ip), pk[k], h);
            const R omh = V::sub(one, h);
            // One division serves both reciprocals. For h = 0.25, r = 1 / 0.1875 = 5.333, so ih =
            // 0.75 * 5.333 = 4 and iomh = 0.25 * 5.333 = 1.333. h must lie strictly between 0 and
            // 1.
            const R r = V::div(one, V::mul(h, omh));
            const R ih = V::mul(omh, r), iomh = V::mul(h, r);  // 1/h, 1/(1-h)
            const R av = V::mul(g, ih), bv = V::mul(cc, iomh);
            // g / h^2 and cc / (1 - h)^2, the weights of the negated second derivative; H
            // therefore holds minus the Hessian of the log-likelihood, with no negative term.
            const R alpha = V::mul(av, ih), beta = V::mul(bv, iomh);
            double *gr = G + c * W, *hs = H + c * W;
            for (int k = 0, t = 0; k < K; k++) {
                // Treats 1 - h as the sum of q_k (1 - p_k), which holds when a row of Q sums to 1.
                // With h = 0.25, g = cc = 1 and p_k = 0.2 the term is 4 * 0.2 + 1.333 * 0.8 =
                // 1.867. It is added to what G already holds, so the caller must supply zeroed or
                // running sums.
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
    // Assigned, not added, unlike G and H: it is the total for markers j0 to j1 alone.
    if (LL) *loglik = ll;
}

template <class V, int KK>
void p_derivatives_simd(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    using R = typename V::reg;
    constexpr int KA = KK > 0 ? KK : kMaxK;
    const int K = KK > 0 ? KK : a.K;
    const size_t ip = a.i_pad, W = V::W, tri = tri_size(static_cast<size_t>(K));
    const R one = V::set1(1.0);
    // Here the sums belong to a marker and run over individuals, so they can stay in vector form
    // until the marker is done.
    R hacc[tri_size(KA)];
    for (size_t j = j0; j < j1; j++) {
        if (a.skip != nullptr && a.skip[j]) continue;
        const double *p = a.P + j * static_cast<size_t>(K);
        R pk[KA], gacc[KA];
        for (int k = 0; k < K; k++) {
            pk[k] = V::set1(p[k]);
            gacc[k] = V::zero();
        }
        // Cleared for each marker, or one marker's curvature would leak into the next.
        for (size_t t = 0; t < tri; t++) hacc[t] = V::zero();
        for_each_chunk<V>(a.genotypes + j * a.row_bytes, a.n_individuals, [&](size_t c, R g, R cc) {
            const double *q = a.Q + c * W;
            R qk[KA];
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
            // p_k enters only through h, so the gradient is q_k * d and the negated second
            // derivative is w * q_k * q_l. With h = 0.25 and g = cc = 1, d = 4 - 1.333 = 2.667 and
            // w = 16 + 1.778 = 17.778.
            const R d = V::sub(av, bv), w = V::fma(av, ih, V::mul(bv, iomh));
            for (int k = 0, t = 0; k < K; k++) {
                gacc[k] = V::fma(qk[k], d, gacc[k]);
                const R wq = V::mul(w, qk[k]);
                for (int l = k; l < K; l++, t++) hacc[t] = V::fma(wq, qk[l], hacc[t]);
            }
        });
        // The lanes are folded once per marker and overwrite the slots, so G and H need no
        // clearing. A skipped marker's slots keep whatever they held; callers must test skip
        // before reading them.
        for (int k = 0; k < K; k++) G[j * K + k] = V::hsum(gacc[k]);
        for (size_t t = 0; t < tri; t++) H[j * tri + t] = V::hsum(hacc[t]);
    }
}

// Calls run(std::integral_constant<int, K>) for K up to 16, where the
// accumulators of a fixed K stay in registers (a runtime K keeps them in
// memory, which made the kernels' cost grow much faster than K), else
// run(std::integral_constant<int, 0>) for the generic loops.
template <class Run>
void with_fixed_k(int K, Run run)
{
    // The value travels in the argument's type, so run can use it as a template argument. K = 17,
    // for example, falls to the default and runs with KK = 0.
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
    default: run(std::integral_constant<int, 0>()); break;
    }
}

template <class V>
void q_derivatives_dispatch(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik)
{
    // Turns the run-time choices (K, diagonal or full, with or without log-likelihood) into
    // template arguments, so the inner loops carry no test for them. A null loglik selects the
    // form that never writes it.
    auto run = [&](auto kk) {
        constexpr int KK = decltype(kk)::value;
        const bool ll = loglik != nullptr;
        if (a.hessian_diagonal)
            ll ? q_derivatives_simd<V, KK, true, true>(a, j0, j1, G, H, loglik)
               : q_derivatives_simd<V, KK, false, true>(a, j0, j1, G, H, nullptr);
        else
            ll ? q_derivatives_simd<V, KK, true, false>(a, j0, j1, G, H, loglik)
               : q_derivatives_simd<V, KK, false, false>(a, j0, j1, G, H, nullptr);
    };
    with_fixed_k(a.K, run);
}

template <class V>
void p_derivatives_dispatch(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    // hessian_diagonal is not consulted here: the full triangle is written for each used marker,
    // whatever that flag says.
    auto run = [&](auto kk) { p_derivatives_simd<V, decltype(kk)::value>(a, j0, j1, G, H); };
    with_fixed_k(a.K, run);
}

}  // namespace simd_detail
}  // namespace tarnix

#endif
