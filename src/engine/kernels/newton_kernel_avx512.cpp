// The Newton kernels on AVX-512. Compiled with AVX-512 flags; runs only
// when simd_level() allows.
#include "newton_kernel_simd.h"
#include "vector_avx512.h"

namespace tarnix {

void q_derivatives_avx512(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik)
{
    simd_detail::q_derivatives_dispatch<Avx512>(a, j0, j1, G, H, loglik);
}

void p_derivatives_avx512(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    simd_detail::p_derivatives_dispatch<Avx512>(a, j0, j1, G, H);
}

}  // namespace tarnix
