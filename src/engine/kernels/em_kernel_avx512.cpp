// The EM kernel on AVX-512. Compiled with AVX-512 flags; runs only when
// simd_level() allows.
#include "em_kernel_simd.h"
#include "vector_avx512.h"

namespace tarnix {

void em_block_avx512(const KernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik)
{
    simd_detail::em_block_dispatch<Avx512>(a, j0, j1, P_new, T, loglik);
}

}  // namespace tarnix
