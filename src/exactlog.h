// A vectorised natural logarithm that returns, for every input, exactly the
// double the C library's log returns, so the program's output does not
// depend on which of the two computed a value.
//
// How: each lane computes log(x) as a double-double hi + lo whose relative
// error is below EXACTLOG_REL_ERR. If hi + lo lies within (1 - B) ULP of hi,
// with B = the largest error the C library's log makes, then every double
// other than hi is more than B ULP from the true logarithm, so the library
// can only have returned hi. A lane that cannot be certified that way (about
// 2(B - 0.5) of all inputs), or whose input is not a positive finite normal
// double, is handed to the library's log itself.
#ifndef TARNIX_EXACTLOG_H
#define TARNIX_EXACTLOG_H

#include <cfloat>
#include <cmath>
#include <cstdint>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#endif

// The largest error of the C library's double log, in ULP of the result,
// that the certification relies on. glibc claims 0.519 ULP since 2.28, and
// a correctly rounded log has 0.5; a library worse than this may return a
// neighbour of our hi, and then the two logs would differ.
constexpr double EXACTLOG_LIBM_MAX_ULP = 0.55;

// Bound on |hi + lo - log(x)| / |log(x)| of the double-double computation
// for positive normal x; the error analysis in exactlog.cpp gives 2^-67,
// the bound keeps a margin of 8.
constexpr double EXACTLOG_REL_ERR = 0x1p-64;

// The reduction x = 2^k z with z in [EXACTLOG_ZMIN, 2 EXACTLOG_ZMIN): the
// bits of x minus EXACTLOG_OFF carry k in their top 12 bits and the table
// cell in the next EXACTLOG_BITS, so 1 lies inside the z range and inputs
// near 1 get k = 0 (no cancellation against k ln 2).
constexpr int EXACTLOG_BITS = 8;
constexpr int EXACTLOG_CELLS = 1 << EXACTLOG_BITS;
constexpr uint64_t EXACTLOG_OFF = 0x3fe6000000000000ULL;  // bits of 0.6875

// Per cell of z, {invc, logc_hi, logc_lo, 0}: invc ~ 1/centre of the cell
// (any double: z invc - 1 is captured exactly) and log(1/invc) = logc_hi +
// logc_lo to about 2^-97 absolute, logc_hi a multiple of 2^-43 like ln2_hi,
// so k ln2_hi + logc_hi is exact for every k. The two cells touching z = 1
// hold invc = 1, logc = 0, so near x = 1 the reduced argument z - 1 is exact
// and the result keeps its relative accuracy. One 32-byte row per cell: four
// row loads and a transpose beat three gathers.
struct ExactlogTable {
    alignas(32) double cell[EXACTLOG_CELLS][4];
    double ln2_hi, ln2_lo;  // ln 2 to about 2^-97
};

// The table, built on first use (thread-safe) in binary128 arithmetic.
const ExactlogTable &exactlog_table();

// y[j] = log(x[j]) for 0 <= j < n, bit for bit what the C library's log
// returns (given its error is at most EXACTLOG_LIBM_MAX_ULP), for every
// double including 0, negatives, subnormals, infinities and NaN. Uses
// AVX2+FMA when the CPU has them, else the library's log per element. x and
// y may be the same array but must not otherwise overlap.
void exactlog_batch(const double *x, double *y, int64_t n);

// How many of x[0..n-1] the vector path certifies (returns without the
// library) when the library's error bound is libm_max_ulp; -1 if this CPU
// lacks AVX2 or FMA. For tests and measurements of the fallback rate.
int64_t exactlog_certified_count(const double *x, int64_t n, double libm_max_ulp);

#if defined(__AVX2__) && defined(__FMA__)

// (s, e) with s + e = a + b exactly, s = fl(a + b), provided a = 0 or the
// exponent of a is at least that of b.
inline __attribute__((always_inline)) void exactlog_fast_two_sum(__m256d a, __m256d b, __m256d *s, __m256d *e)
{
    __m256d t = _mm256_add_pd(a, b);
    *e = _mm256_sub_pd(b, _mm256_sub_pd(t, a));
    *s = t;
}

// The vector path, with t = exactlog_table(): *y = log(x) on every lane
// whose bit is set in the returned 4-bit mask, those lanes equal to the C
// library's log provided its error is at most libm_max_ulp; the other lanes
// of *y are meaningless. Lanes with x not a positive finite normal double
// are never certified. Forced inline: left to itself the compiler calls it.
inline __attribute__((always_inline)) int exactlog_certify_pd(const ExactlogTable &t, __m256d x, __m256d *y,
                                                              double libm_max_ulp = EXACTLOG_LIBM_MAX_ULP)
{
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d normal = _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(DBL_MIN), _CMP_GE_OQ),
                                   _mm256_cmp_pd(x, _mm256_set1_pd(DBL_MAX), _CMP_LE_OQ));
    x = _mm256_blendv_pd(one, x, normal);  // no NaN or traps from lanes given back

    // x = 2^k z; k = tmp >> 52 (arithmetic), turned into a double exactly
    // via the 2^52 trick after biasing it to [0, 2048].
    __m256i ix = _mm256_castpd_si256(x);
    __m256i tmp = _mm256_sub_epi64(ix, _mm256_set1_epi64x((int64_t)EXACTLOG_OFF));
    __m256i cell = _mm256_and_si256(_mm256_srli_epi64(tmp, 52 - EXACTLOG_BITS),
                                    _mm256_set1_epi64x(EXACTLOG_CELLS - 1));
    __m256i top = _mm256_and_si256(tmp, _mm256_set1_epi64x((int64_t)0xfff0000000000000ULL));
    __m256d z = _mm256_castsi256_pd(_mm256_sub_epi64(ix, top));
    __m256i kb = _mm256_srli_epi64(_mm256_add_epi64(tmp, _mm256_set1_epi64x(1LL << 62)), 52);
    __m256d k = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(kb, _mm256_set1_epi64x(0x4330000000000000LL))),
                              _mm256_set1_pd(0x1p52 + 1024.0));

    alignas(32) int64_t ci[4];
    _mm256_store_si256((__m256i *)ci, cell);
    __m256d e0 = _mm256_load_pd(t.cell[ci[0]]), e1 = _mm256_load_pd(t.cell[ci[1]]);
    __m256d e2 = _mm256_load_pd(t.cell[ci[2]]), e3 = _mm256_load_pd(t.cell[ci[3]]);
    __m256d t0 = _mm256_unpacklo_pd(e0, e1), t1 = _mm256_unpackhi_pd(e0, e1);
    __m256d t2 = _mm256_unpacklo_pd(e2, e3), t3 = _mm256_unpackhi_pd(e2, e3);
    __m256d invc = _mm256_permute2f128_pd(t0, t2, 0x20);
    __m256d lcl = _mm256_permute2f128_pd(t0, t2, 0x31);
    __m256d lch = _mm256_permute2f128_pd(t1, t3, 0x20);

    // r + rl = z invc - 1 exactly: p - 1 is exact (p near 1) and the
    // product's error pl is at most half an ULP of p, below |p - 1| unless
    // that is 0, so the fast two-sum applies.
    __m256d p = _mm256_mul_pd(z, invc);
    __m256d pl = _mm256_fmsub_pd(z, invc, p);
    __m256d r, rl;
    exactlog_fast_two_sum(_mm256_sub_pd(p, one), pl, &r, &rl);

    // log1p(r + rl) = r - r^2/2 + r^3 (1/3 - r/4 + ... + r^6/9) + rl (1 - r),
    // |r| < 2^-8, with r^2 = s + sl split exactly so -r^2/2 enters exactly.
    __m256d s = _mm256_mul_pd(r, r);
    __m256d sl = _mm256_fmsub_pd(r, r, s);
    // The short chains: (1/3 - r/4) + s ((1/5 - r/6) + s ((1/7 - r/8) + s/9)).
    __m256d q3 = _mm256_fmadd_pd(r, _mm256_set1_pd(-1.0 / 4), _mm256_set1_pd(1.0 / 3));
    __m256d q5 = _mm256_fmadd_pd(r, _mm256_set1_pd(-1.0 / 6), _mm256_set1_pd(1.0 / 5));
    __m256d q7 = _mm256_fmadd_pd(r, _mm256_set1_pd(-1.0 / 8), _mm256_set1_pd(1.0 / 7));
    q7 = _mm256_fmadd_pd(s, _mm256_set1_pd(1.0 / 9), q7);
    __m256d q = _mm256_fmadd_pd(s, _mm256_fmadd_pd(s, q7, q5), q3);
    const __m256d mhalf = _mm256_set1_pd(-0.5);
    __m256d rest = _mm256_fmadd_pd(mhalf, sl, _mm256_fnmadd_pd(rl, r, rl));
    rest = _mm256_fmadd_pd(_mm256_mul_pd(s, r), q, rest);

    // w = k ln2_hi + logc_hi exactly; then w + r - r^2/2 by fast two-sums:
    // |w| >= 2.9 |r| unless w = 0 (the cells around 1 with k = 0), and
    // |w + r| >= 2^-9 > r^2/2 unless w = 0.
    __m256d w = _mm256_fmadd_pd(k, _mm256_set1_pd(t.ln2_hi), lch);
    __m256d h2, l2, h3, l3;
    exactlog_fast_two_sum(w, r, &h2, &l2);
    exactlog_fast_two_sum(h2, _mm256_mul_pd(mhalf, s), &h3, &l3);
    __m256d lo = _mm256_add_pd(_mm256_fmadd_pd(k, _mm256_set1_pd(t.ln2_lo), lcl),
                               _mm256_add_pd(rest, _mm256_add_pd(l2, l3)));
    __m256d hi;
    exactlog_fast_two_sum(h3, lo, &hi, &lo);

    // Certified when |lo| + err < (1 - B) ulp(hi). With 2^e the binade of
    // hi, ulp = 2^(e-52) and err < EXACTLOG_REL_ERR 2^(e+1) (1 + 2^-52), so
    // the test is |lo| < 2^e ((1 - B) 2^-52 - 4 EXACTLOG_REL_ERR). A power
    // of two (or 0) as hi has a closer neighbour below: handed back.
    const __m256i expmask = _mm256_set1_epi64x(0x7ff0000000000000LL);
    const __m256i mantmask = _mm256_set1_epi64x(0x000fffffffffffffLL);
    __m256i hbits = _mm256_castpd_si256(hi);
    __m256d binade = _mm256_castsi256_pd(_mm256_and_si256(hbits, expmask));
    __m256d accept = _mm256_set1_pd((1.0 - libm_max_ulp) * 0x1p-52 - 4 * EXACTLOG_REL_ERR);
    __m256d abslo = _mm256_andnot_pd(_mm256_set1_pd(-0.0), lo);
    __m256d ok = _mm256_and_pd(normal, _mm256_cmp_pd(abslo, _mm256_mul_pd(binade, accept), _CMP_LT_OQ));
    __m256i pow2 = _mm256_cmpeq_epi64(_mm256_and_si256(hbits, mantmask), _mm256_setzero_si256());
    ok = _mm256_andnot_pd(_mm256_castsi256_pd(pow2), ok);
    *y = hi;
    return _mm256_movemask_pd(ok);
}

// log of each lane, bit for bit the C library's log (see exactlog_batch);
// the lanes the vector path cannot certify cost one library call each.
inline __m256d exactlog_pd(__m256d x)
{
    __m256d y;
    int ok = exactlog_certify_pd(exactlog_table(), x, &y);
    if (ok != 0xf) {
        alignas(32) double xs[4], ys[4];
        _mm256_store_pd(xs, x);
        _mm256_store_pd(ys, y);
        for (int l = 0; l < 4; l++)
            if (!(ok >> l & 1)) ys[l] = std::log(xs[l]);
        y = _mm256_load_pd(ys);
    }
    return y;
}

#endif  // __AVX2__ && __FMA__

#endif
