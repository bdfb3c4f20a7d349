// The AVX-512 vector type of the kernel templates (kernel_simd.h): eight
// individuals per vector, two code bytes per chunk. Included only by the
// translation units compiled with AVX-512 flags, each getting its own copy.
#ifndef TARNIX_ENGINE_VECTOR_AVX512_H
#define TARNIX_ENGINE_VECTOR_AVX512_H

// GCC 12 warns inside its own AVX-512 headers (the undefined pass-through
// operand of unmasked intrinsics, GCC bug 105593); the warning is about the
// header's code, not this file's. Clang has no such warning.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#include <sleef.h>

#include <cstddef>

namespace tarnix {
namespace {

struct Avx512 {
    using reg = __m512d;
    static constexpr size_t W = 8;
    static reg load(const double *p) { return _mm512_loadu_pd(p); }
    static void store(double *p, reg x) { _mm512_storeu_pd(p, x); }
    static reg set1(double x) { return _mm512_set1_pd(x); }
    static reg zero() { return _mm512_setzero_pd(); }
    static reg add(reg a, reg b) { return _mm512_add_pd(a, b); }
    static reg sub(reg a, reg b) { return _mm512_sub_pd(a, b); }
    static reg mul(reg a, reg b) { return _mm512_mul_pd(a, b); }
    static reg div(reg a, reg b) { return _mm512_div_pd(a, b); }
    static reg fma(reg a, reg b, reg c) { return _mm512_fmadd_pd(a, b, c); }
    static reg select_gt(reg x, reg y, reg a, reg b) { return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(x, y, _CMP_GT_OQ), b, a); }
    static reg log(reg x) { return Sleef_logd8_u10avx512f(x); }
    // The eight 2-bit codes of a 16-bit word, each selecting one of the
    // table's first four entries.
    static reg lookup(const double (*t)[4], unsigned word)
    {
        const __m512i shifts = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
        const __m512i idx = _mm512_srlv_epi64(_mm512_set1_epi64(static_cast<long long>(word)), shifts);
        return _mm512_permutexvar_pd(idx, _mm512_broadcast_f64x4(_mm256_load_pd(t[0xE4])));
    }
    // Lanes added in one fixed order. The halves come by zero-masked
    // extracts: GCC 12 implements the plain ones with an undefined
    // pass-through operand and, in some inlined kernels, warns that it is
    // used uninitialized.
    static double hsum(reg x)
    {
        const __m256d s4 =
            _mm256_add_pd(_mm512_maskz_extractf64x4_pd(0xF, x, 0), _mm512_maskz_extractf64x4_pd(0xF, x, 1));
        const __m128d s2 = _mm_add_pd(_mm256_castpd256_pd128(s4), _mm256_extractf128_pd(s4, 1));
        return _mm_cvtsd_f64(_mm_add_sd(s2, _mm_unpackhi_pd(s2, s2)));
    }
    // Single precision, twice the lanes (kernel_simd.h).
    struct Single {
        using reg = __m512;
        static constexpr size_t W = 16;
        static reg load(const float *p) { return _mm512_loadu_ps(p); }
        static reg zero() { return _mm512_setzero_ps(); }
        static reg fma(reg a, reg b, reg c) { return _mm512_fmadd_ps(a, b, c); }
        static double hsum(reg x)
        {
            const __m512d lo = _mm512_cvtps_pd(_mm512_castps512_ps256(x));
            const __m512d hi = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, _mm512_castps_pd(x), 1)));
            return Avx512::hsum(_mm512_add_pd(lo, hi));
        }
    };
    static void store_single(float *p, reg x) { _mm256_storeu_ps(p, _mm512_cvtpd_ps(x)); }
};

}  // namespace
}  // namespace tarnix

#endif
