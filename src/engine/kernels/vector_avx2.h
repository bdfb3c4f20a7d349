// The AVX2 + FMA vector type of the kernel templates (kernel_simd.h): four
// individuals per vector, one code byte per chunk. Included only by the
// translation units compiled with -mavx2 -mfma, each getting its own copy.
#ifndef TARNIX_ENGINE_VECTOR_AVX2_H
#define TARNIX_ENGINE_VECTOR_AVX2_H

#include <immintrin.h>
#include <sleef.h>

#include <cstddef>

namespace tarnix {
namespace {

struct Avx2 {
    using reg = __m256d;
    static constexpr size_t W = 4;
    static reg load(const double *p) { return _mm256_loadu_pd(p); }
    static void store(double *p, reg x) { _mm256_storeu_pd(p, x); }
    static reg set1(double x) { return _mm256_set1_pd(x); }
    static reg zero() { return _mm256_setzero_pd(); }
    static reg add(reg a, reg b) { return _mm256_add_pd(a, b); }
    static reg sub(reg a, reg b) { return _mm256_sub_pd(a, b); }
    static reg mul(reg a, reg b) { return _mm256_mul_pd(a, b); }
    static reg div(reg a, reg b) { return _mm256_div_pd(a, b); }
    static reg fma(reg a, reg b, reg c) { return _mm256_fmadd_pd(a, b, c); }
    static reg select_gt(reg x, reg y, reg a, reg b) { return _mm256_blendv_pd(b, a, _mm256_cmp_pd(x, y, _CMP_GT_OQ)); }
    static reg log(reg x) { return Sleef_logd4_u10avx2(x); }
    static reg lookup(const double (*t)[4], unsigned word) { return _mm256_load_pd(t[word & 255u]); }
    // Lanes added in one fixed order.
    static double hsum(reg x)
    {
        const __m128d s = _mm_add_pd(_mm256_castpd256_pd128(x), _mm256_extractf128_pd(x, 1));
        return _mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s)));
    }
    // Single precision, twice the lanes (kernel_simd.h).
    struct Single {
        using reg = __m256;
        static constexpr size_t W = 8;
        static reg load(const float *p) { return _mm256_loadu_ps(p); }
        static reg zero() { return _mm256_setzero_ps(); }
        static reg fma(reg a, reg b, reg c) { return _mm256_fmadd_ps(a, b, c); }
        static double hsum(reg x)
        {
            const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(x)), hi = _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1));
            return Avx2::hsum(_mm256_add_pd(lo, hi));
        }
    };
    static void store_single(float *p, reg x) { _mm_storeu_ps(p, _mm256_cvtpd_ps(x)); }
};

}  // namespace
}  // namespace tarnix

#endif
