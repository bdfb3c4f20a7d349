// The vector EM kernel, written once over a vector type V (kernel_simd.h)
// and instantiated in em_kernel_avx2.cpp and em_kernel_avx512.cpp.
#ifndef TARNIX_ENGINE_EM_KERNEL_SIMD_H
#define TARNIX_ENGINE_EM_KERNEL_SIMD_H

#include "em_kernel.h"
#include "kernel_args.h"
#include "kernel_simd.h"

namespace tarnix {
namespace simd_detail {

template <class V, int KK, bool LL>
void em_block_simd(const KernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik)
{
    using R = typename V::reg;
    constexpr size_t W = V::W;  // lanes
    constexpr int KA = KK > 0 ? KK : kMaxK;
    const int K = KK > 0 ? KK : a.K;
    const size_t I = a.n_individuals, ip = a.i_pad;
    const R one = V::set1(1.0);

    double ll = 0.0;
    for (size_t j = j0; j < j1; j++) {
        if (a.skip != nullptr && a.skip[j]) continue;
        const uint8_t *row = a.genotypes + j * a.row_bytes;
        const double *p = a.P + j * static_cast<size_t>(K);
        R pk[KA], ompk[KA], Ak[KA], Bk[KA];
        for (int k = 0; k < K; k++) {
            pk[k] = V::set1(p[k]);
            ompk[k] = V::set1(1.0 - p[k]);
            Ak[k] = Bk[k] = V::zero();
        }
        LogLikelihoodBatch<V> llb;

        for_each_chunk<V>(row, I, [&](size_t c, R g, R cc) {
            const double *q = a.Q + c * W;
            double *t = T + c * W;
            R h = V::mul(V::load(q), pk[0]);
            for (int k = 1; k < K; k++) h = V::fma(V::load(q + k * ip), pk[k], h);
            const R omh = V::sub(one, h);
            // One division for both ratios: g/h = g(1-h) r, c/(1-h) = c h r.
            const R r = V::div(one, V::mul(h, omh));
            const R av = V::mul(V::mul(g, omh), r), bv = V::mul(V::mul(cc, h), r);
            for (int k = 0; k < K; k++) {
                const R qk = V::load(q + k * ip);
                Ak[k] = V::fma(qk, av, Ak[k]);
                Bk[k] = V::fma(qk, bv, Bk[k]);
                V::store(t + k * ip, V::fma(av, pk[k], V::fma(bv, ompk[k], V::load(t + k * ip))));
            }
            if (LL) llb.add(g, cc, h, omh);
        });
        if (LL) ll += llb.total();
        for (int k = 0; k < K; k++)
            P_new[j * K + k] = updated_frequency(p[k], V::hsum(Ak[k]), V::hsum(Bk[k]), a.eps);
    }
    if (LL) *loglik = ll;
}

template <class V, int KK>
void em_block_k(const KernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik)
{
    if (loglik != nullptr)
        em_block_simd<V, KK, true>(a, j0, j1, P_new, T, loglik);
    else
        em_block_simd<V, KK, false>(a, j0, j1, P_new, T, nullptr);
}

// K up to 16 gets a kernel with K fixed at compile time. Up to 8 its tallies
// live in registers; beyond, they spill, but on two threads the general
// kernel ran the random starts' EM updates 1.5-4 times slower still
// (docs/engine-performance.md). Larger K runs the general one.
template <class V>
void em_block_dispatch(const KernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik)
{
    switch (a.K) {
    case 1: em_block_k<V, 1>(a, j0, j1, P_new, T, loglik); break;
    case 2: em_block_k<V, 2>(a, j0, j1, P_new, T, loglik); break;
    case 3: em_block_k<V, 3>(a, j0, j1, P_new, T, loglik); break;
    case 4: em_block_k<V, 4>(a, j0, j1, P_new, T, loglik); break;
    case 5: em_block_k<V, 5>(a, j0, j1, P_new, T, loglik); break;
    case 6: em_block_k<V, 6>(a, j0, j1, P_new, T, loglik); break;
    case 7: em_block_k<V, 7>(a, j0, j1, P_new, T, loglik); break;
    case 8: em_block_k<V, 8>(a, j0, j1, P_new, T, loglik); break;
    case 9: em_block_k<V, 9>(a, j0, j1, P_new, T, loglik); break;
    case 10: em_block_k<V, 10>(a, j0, j1, P_new, T, loglik); break;
    case 11: em_block_k<V, 11>(a, j0, j1, P_new, T, loglik); break;
    case 12: em_block_k<V, 12>(a, j0, j1, P_new, T, loglik); break;
    case 13: em_block_k<V, 13>(a, j0, j1, P_new, T, loglik); break;
    case 14: em_block_k<V, 14>(a, j0, j1, P_new, T, loglik); break;
    case 15: em_block_k<V, 15>(a, j0, j1, P_new, T, loglik); break;
    case 16: em_block_k<V, 16>(a, j0, j1, P_new, T, loglik); break;
    default: em_block_k<V, 0>(a, j0, j1, P_new, T, loglik); break;
    }
}

}  // namespace simd_detail
}  // namespace tarnix

#endif
