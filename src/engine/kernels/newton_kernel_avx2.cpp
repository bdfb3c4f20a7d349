// The Newton kernels on AVX2 + FMA. Compiled with -mavx2 -mfma; runs only
// when simd_level() allows.
#include "newton_kernel_simd.h"
#include "vector_avx2.h"

namespace tarnix {

void q_derivatives_avx2(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik)
{
    simd_detail::q_derivatives_dispatch<Avx2>(a, j0, j1, G, H, loglik);
}

void p_derivatives_avx2(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    simd_detail::p_derivatives_dispatch<Avx2>(a, j0, j1, G, H);
}

}  // namespace tarnix
