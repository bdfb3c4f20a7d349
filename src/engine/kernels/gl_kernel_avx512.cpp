// The GL kernels on AVX512. Compiled with its instruction set's flags; runs
// only when simd_level() allows.
#include "gl_kernel_simd.h"
#include "vector_avx512.h"

namespace tarnix {
namespace gl_simd {

// Eight words at once: the codes by shifts, the two weights by gathers from
// the code table, the largest weight's slot by masked blends.
template <>
struct Decode<Avx512> {
    static bool run(const uint32_t *row, size_t n, const double *tab, double *w0, double *w1, double *w2, double *m)
    {
        const __mmask8 valid = static_cast<__mmask8>(n >= 8 ? 0xFF : (1u << n) - 1u);
        const __m256i word = _mm256_maskz_loadu_epi32(valid, row);  // lanes past n: flat
        const __mmask8 informative = _mm256_test_epi32_mask(word, word);
        if (informative == 0) return false;
        const __m256i lo = _mm256_and_si256(_mm256_srli_epi32(word, 2), _mm256_set1_epi32(kGlZeroCode));
        const __m256i hi = _mm256_srli_epi32(word, 2 + kGlCodeBits);
        const __m256i top = _mm256_and_si256(word, _mm256_set1_epi32(3));
        const __m512d x = _mm512_i32gather_pd(lo, tab, 8), y = _mm512_i32gather_pd(hi, tab, 8);
        const __m512d one = _mm512_set1_pd(1.0);
        const __mmask8 t0 = _mm256_cmpeq_epi32_mask(top, _mm256_setzero_si256());
        const __mmask8 t1 = _mm256_cmpeq_epi32_mask(top, _mm256_set1_epi32(1));
        const __mmask8 t2 = _mm256_cmpeq_epi32_mask(top, _mm256_set1_epi32(2));
        _mm512_store_pd(w0, _mm512_mask_blend_pd(t0, x, one));
        _mm512_store_pd(w1, _mm512_mask_blend_pd(t1, _mm512_mask_blend_pd(t0, y, x), one));
        _mm512_store_pd(w2, _mm512_mask_blend_pd(t2, y, one));
        _mm512_store_pd(m, _mm512_maskz_mov_pd(informative, one));
        return true;
    }
};

}  // namespace gl_simd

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
