// The vector EM sweep on AVX-512: eight markers per vector, masks in mask
// registers. Built with -mavx512f -mavx512dq and entered only when
// simd_level() (or a test asking for this level on a CPU that has it)
// chooses AVX-512 in emkernel.cpp.
#include <immintrin.h>

#include "emkernel_vec.h"
#include "emkernel_simd.h"

namespace {

// Eight doubles per vector; a mask is one bit per lane.
struct Avx512 {
    static constexpr int64_t LANES = 8;
    using D = __m512d;
    using M = __mmask8;
    using I = __m512i;
    static D zero() { return _mm512_setzero_pd(); }
    static D set1(double x) { return _mm512_set1_pd(x); }
    static D load(const double *p) { return _mm512_loadu_pd(p); }
    static void store(double *p, D v) { _mm512_storeu_pd(p, v); }
    static D add(D a, D b) { return _mm512_add_pd(a, b); }
    static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
    static D div(D a, D b) { return _mm512_div_pd(a, b); }
    static D select(M m, D no, D yes) { return _mm512_mask_blend_pd(m, no, yes); }
    static D keep(D v, M m) { return _mm512_maskz_mov_pd(m, v); }
    static M zero_lanes(D v, M m) { return _mm512_mask_cmp_pd_mask(m, v, zero(), _CMP_EQ_OQ); }
    static bool any(M m) { return m != 0; }
    static I set1_i(int64_t x) { return _mm512_set1_epi64(x); }
    static I add_i(I a, I b) { return _mm512_add_epi64(a, b); }
    static I lane_offsets(int64_t step)
    {
        return _mm512_setr_epi64(0, step, 2 * step, 3 * step, 4 * step, 5 * step, 6 * step, 7 * step);
    }
    static I add_where(I a, M m, int64_t x) { return _mm512_mask_add_epi64(a, m, a, set1_i(x)); }

    // The genotype masks of the vector of markers from codes.
    static Masks<Avx512> masks(const geno_t *codes);
    // Appends the lanes of m to q, in lane order, without a branch.
    static void push(LogQueue &q, D x, I at, M m)
    {
        _mm512_storeu_pd(&q.x[(size_t)q.n], _mm512_maskz_compress_pd(m, x));
        _mm512_storeu_si512(&q.at[(size_t)q.n], _mm512_maskz_compress_epi64(m, at));
        q.n += __builtin_popcount((unsigned)m);
    }
    // Zeros both term slots of each lane; lanes lie `stride` doubles apart.
    static void zero_terms(double *term, int64_t stride)
    {
        for (int64_t l = 0; l < LANES; l++) _mm_storeu_pd(term + l * stride, _mm_setzero_pd());
    }
};

Masks<Avx512> Avx512::masks(const geno_t *codes)
{
    // The masked form: GCC 12 warns about the plain one reading an undefined source.
    const __m512i g = _mm512_maskz_cvtepu8_epi64(0xff, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(codes)));
    auto eq = [&](int64_t c) { return _mm512_cmpeq_epi64_mask(g, _mm512_set1_epi64(c)); };
    const M c0 = eq(0), c1 = eq(1), c2 = eq(2), c3 = eq(3), c4 = eq(4);
    Masks<Avx512> m;
    m.het = c1;
    m.hom = (M)(c0 | c2);
    m.has2 = (M)(m.hom | c1);
    m.has1 = (M)(m.has2 | c3 | c4);
    m.two1 = (M)(c2 | c4);
    m.two2 = (M)(c1 | c2);
    m.need_q = (M)(c0 | c1 | c3);
    m.need_p = (M)(m.two2 | c4);
    return m;
}

}  // namespace

double EMsweep_avx512(int32_t K, genomat G, double **P, double **Qnew, double **Qold, int32_t t, int64_t m0,
                      int64_t m1, int64_t I, const int32_t *pure, double L)
{
    return with_fixed_K(K, [&](auto KK) { return vec_sweep<Avx512, KK>(K, G, P, Qnew, Qold, t, m0, m1, I, pure, L); });
}
