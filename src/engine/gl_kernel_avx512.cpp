// The GL kernels on AVX512. Compiled with its instruction set's flags; runs
// only when simd_level() allows.
#include "gl_kernel_simd.h"
#include "vector_avx512.h"

namespace tarnix {

void gl_em_block_avx512(const GlKernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik)
{
    gl_simd::em_dispatch<Avx512>(a, j0, j1, P_new, T, loglik);
}

void gl_q_derivatives_avx512(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik)
{
    gl_simd::q_dispatch<Avx512>(a, j0, j1, G, H, loglik);
}

void gl_p_derivatives_avx512(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    gl_simd::p_dispatch<Avx512>(a, j0, j1, G, H);
}

}  // namespace tarnix
