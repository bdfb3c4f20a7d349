// The EM kernel on AVX2 + FMA. Compiled with -mavx2 -mfma; runs only when
// simd_level() allows.
#include "em_kernel_simd.h"
#include "vector_avx2.h"

namespace tarnix {

void em_block_avx2(const KernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik)
{
    simd_detail::em_block_dispatch<Avx2>(a, j0, j1, P_new, T, loglik);
}

}  // namespace tarnix
