// The GL kernels on AVX2. Compiled with its instruction set's flags; runs
// only when simd_level() allows.
#include "gl_kernel_simd.h"
#include "vector_avx2.h"

namespace tarnix {
namespace gl_simd {

// Four words at once, as the AVX-512 decode (gl_kernel_avx512.cpp): gathers
// from the code table, blends on 64-bit lane masks.
template <>
struct Decode<Avx2> {
    static bool run(const uint32_t *row, size_t n, const double *tab, double *w0, double *w1, double *w2, double *m)
    {
        const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
        const __m128i valid = _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int>(n)), lanes);
        const __m128i word = _mm_maskload_epi32(reinterpret_cast<const int *>(row), valid);  // past n: flat
        const __m128i flat = _mm_cmpeq_epi32(word, _mm_setzero_si128());
        if (_mm_movemask_epi8(flat) == 0xFFFF) return false;
        const __m128i lo = _mm_and_si128(_mm_srli_epi32(word, 2), _mm_set1_epi32(kGlZeroCode));
        const __m128i hi = _mm_srli_epi32(word, 2 + kGlCodeBits);
        const __m128i top = _mm_and_si128(word, _mm_set1_epi32(3));
        // The masked form: the plain gather leaves its pass-through operand
        // undefined, which GCC 12 warns about inside its own header.
        const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), none = _mm256_setzero_pd();
        const __m256d x = _mm256_mask_i32gather_pd(none, tab, lo, all, 8);
        const __m256d y = _mm256_mask_i32gather_pd(none, tab, hi, all, 8);
        auto wide = [](__m128i mask32) { return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(mask32)); };
        const __m256d t0 = wide(_mm_cmpeq_epi32(top, _mm_setzero_si128()));
        const __m256d t1 = wide(_mm_cmpeq_epi32(top, _mm_set1_epi32(1)));
        const __m256d t2 = wide(_mm_cmpeq_epi32(top, _mm_set1_epi32(2)));
        const __m256d one = _mm256_set1_pd(1.0);
        _mm256_store_pd(w0, _mm256_blendv_pd(x, one, t0));
        _mm256_store_pd(w1, _mm256_blendv_pd(_mm256_blendv_pd(y, x, t0), one, t1));
        _mm256_store_pd(w2, _mm256_blendv_pd(y, one, t2));
        _mm256_store_pd(m, _mm256_andnot_pd(wide(flat), one));
        return true;
    }
};

}  // namespace gl_simd

void gl_em_block_avx2(const GlKernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik)
{
    gl_simd::em_dispatch<Avx2>(a, j0, j1, P_new, T, loglik);
}

void gl_q_derivatives_avx2(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik)
{
    gl_simd::q_dispatch<Avx2>(a, j0, j1, G, H, loglik);
}

void gl_p_derivatives_avx2(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    gl_simd::p_dispatch<Avx2>(a, j0, j1, G, H);
}

}  // namespace tarnix
