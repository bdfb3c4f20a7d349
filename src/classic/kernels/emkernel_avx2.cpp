// The vector EM sweep on AVX2: four markers per vector. Built with -mavx2
// and entered only when simd_level() (or a test asking for this level on a
// CPU that has it) chooses AVX2 in emkernel.cpp.
#include <immintrin.h>

#include "emkernel_vec.h"
#include "emkernel_simd.h"

namespace {

// Lane permutations that move the lanes whose bit is set in the index to
// the front, as pairs of 32-bit elements (AVX2 has no compress).
struct CompressTable {
    alignas(32) int32_t idx[16][8];
    constexpr CompressTable() : idx()
    {
        for (int bits = 0; bits < 16; bits++) {
            int n = 0;
            for (int l = 0; l < 4; l++)
                if (bits >> l & 1) {
                    idx[bits][2 * n] = 2 * l;
                    idx[bits][2 * n + 1] = 2 * l + 1;
                    n++;
                }
        }
    }
};
constexpr CompressTable COMPRESS;

// Four doubles per vector; a mask is a vector of all-ones or all-zeros lanes.
struct Avx2 {
    static constexpr int64_t LANES = 4;
    using D = __m256d;
    using M = __m256d;
    using I = __m256i;
    static D zero() { return _mm256_setzero_pd(); }
    static D set1(double x) { return _mm256_set1_pd(x); }
    static D load(const double *p) { return _mm256_loadu_pd(p); }
    static void store(double *p, D v) { _mm256_storeu_pd(p, v); }
    static D add(D a, D b) { return _mm256_add_pd(a, b); }
    static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D div(D a, D b) { return _mm256_div_pd(a, b); }
    static D select(M m, D no, D yes) { return _mm256_blendv_pd(no, yes, m); }
    static D keep(D v, M m) { return _mm256_and_pd(v, m); }
    static M zero_lanes(D v, M m) { return _mm256_and_pd(_mm256_cmp_pd(v, zero(), _CMP_EQ_OQ), m); }
    static bool any(M m) { return _mm256_movemask_pd(m) != 0; }
    static I set1_i(int64_t x) { return _mm256_set1_epi64x(x); }
    static I add_i(I a, I b) { return _mm256_add_epi64(a, b); }
    static I lane_offsets(int64_t step) { return _mm256_setr_epi64x(0, step, 2 * step, 3 * step); }
    static I add_where(I a, M m, int64_t x) { return _mm256_add_epi64(a, _mm256_and_si256(_mm256_castpd_si256(m), set1_i(x))); }

    // The genotype masks of the vector of markers from codes.
    static Masks<Avx2> masks(const geno_t *codes);
    // Appends the lanes of m to q, in lane order, without a branch.
    static void push(LogQueue &q, D x, I at, M m)
    {
        const int bits = _mm256_movemask_pd(m);
        const __m256i perm = _mm256_load_si256(reinterpret_cast<const __m256i *>(COMPRESS.idx[bits]));
        _mm256_storeu_pd(&q.x[(size_t)q.n], _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(x), perm)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(&q.at[(size_t)q.n]), _mm256_permutevar8x32_epi32(at, perm));
        q.n += __builtin_popcount((unsigned)bits);
    }
    // Zeros both term slots of each lane; lanes lie `stride` doubles apart.
    static void zero_terms(double *term, int64_t stride)
    {
        for (int64_t l = 0; l < LANES; l++) _mm_storeu_pd(term + l * stride, _mm_setzero_pd());
    }
};

Masks<Avx2> Avx2::masks(const geno_t *codes)
{
    uint32_t word;
    memcpy(&word, codes, sizeof word);
    const __m256i g = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128((int32_t)word));
    auto eq = [&](int64_t c) { return _mm256_castsi256_pd(_mm256_cmpeq_epi64(g, _mm256_set1_epi64x(c))); };
    const M c0 = eq(0), c1 = eq(1), c2 = eq(2), c3 = eq(3), c4 = eq(4);
    Masks<Avx2> m;
    m.het = c1;
    m.hom = _mm256_or_pd(c0, c2);
    m.has2 = _mm256_or_pd(m.hom, c1);
    m.has1 = _mm256_or_pd(m.has2, _mm256_or_pd(c3, c4));
    m.two1 = _mm256_or_pd(c2, c4);
    m.two2 = _mm256_or_pd(c1, c2);
    m.need_q = _mm256_or_pd(_mm256_or_pd(c0, c1), c3);
    m.need_p = _mm256_or_pd(m.two2, c4);
    return m;
}

}  // namespace

double EMsweep_avx2(int32_t K, genomat G, double **P, double **Qnew, double **Qold, int32_t t, int64_t m0,
                    int64_t m1, int64_t I, const int32_t *pure, double L)
{
    return with_fixed_K(K, [&](auto KK) { return vec_sweep<Avx2, KK>(K, G, P, Qnew, Qold, t, m0, m1, I, pure, L); });
}
