// The table of the exact logarithm and the CPU dispatch of its batch form.
// Compiled for any x86-64: the AVX2+FMA loops live in exactlog_avx2.cpp.
//
// Error of hi + lo in exactlog_certify_pd (u = 2^-53, |r| < 2^-8, y = log x):
//  - r + rl = z invc - 1, r^2 = s + sl, and every two-sum are exact.
//  - Series truncated after r^9: below |r|^10/10 / (1 - |r|) <= 2^-75 |r|.
//  - The r^3 (1/3 - r/4 ...) term: its evaluation, the coefficients, s, s r
//    give at most 5u relative, i.e. 5u |r|^3/3 <= 2^-68.3 |r|.
//  - rl (1 - r) for log1p(r + rl) - log1p(r): off by |rl| r^2 with
//    |rl| <= u |r|, i.e. 2^-69 |r|; the roundings of the small parts and
//    of the lo sum (terms below 2^-32) add less than 2^-84 |y|.
//  - logc and k ln2: 2^-96 and 2^-85 absolute (k ln2_hi + logc_hi exact).
// Near x = 1 (the two cells with invc = 1, k = 0) y = log1p(r) with
// |y| >= |r| (1 - 2^-9), so the relative error is below 2^-67.8. Elsewhere
// with k = 0 the cells keep |y| >= 2^-9 > |r|, and with k != 0 |y| >= 0.31:
// relative error below 2^-67 in every case.
#include "exactlog.h"

#include <cstring>

namespace {

using quad = __float128;

// log(a) in binary128 for a in [1/2, 2], as 2 atanh(s), s = (a-1)/(a+1),
// |s| <= 1/3: every operation rounds once (2^-113), about 60 of them,
// so the result is good to 2^-106 relative.
quad log_quad(double a)
{
    quad s = ((quad)a - 1) / ((quad)a + 1);
    quad s2 = s * s, power = s, sum = 0;
    const quad tiny = (quad)0x1p-120;
    for (int n = 1; power > tiny || -power > tiny; n += 2) {
        sum += power / n;
        power *= s2;
    }
    return 2 * sum;
}

// v = hi + lo with hi a multiple of 2^-43 (|v| < 2^10, so hi + k ln2_hi
// stays exact) and |v - hi - lo| <= 2^-97.
void split(quad v, double *hi, double *lo)
{
    *hi = (double)(int64_t)(v * (quad)0x1p43) * 0x1p-43;
    *lo = (double)(v - (quad)*hi);
}

double from_bits(uint64_t b)
{
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

ExactlogTable build_table()
{
    ExactlogTable t;
    for (int32_t j = 0; j < EXACTLOG_CELLS; j++) {
        double a = from_bits(EXACTLOG_OFF + ((uint64_t)j << (52 - EXACTLOG_BITS)));
        double b = from_bits(EXACTLOG_OFF + ((uint64_t)(j + 1) << (52 - EXACTLOG_BITS)));
        double *row = t.cell[j];
        bool touches_one = a == 1.0 || b == 1.0;
        row[0] = touches_one ? 1.0 : 1.0 / (0.5 * (a + b));
        row[1] = row[2] = row[3] = 0.0;
        if (!touches_one) split(-log_quad(row[0]), &row[1], &row[2]);
    }
    split(log_quad(2.0), &t.ln2_hi, &t.ln2_lo);
    return t;
}

bool cpu_has_avx2_fma()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

}  // namespace

// Defined in exactlog_avx2.cpp (run only where cpu_has_avx2_fma()).
void exactlog_batch_avx2(const double *x, double *y, int64_t n);
int64_t exactlog_certified_count_avx2(const double *x, int64_t n, double libm_max_ulp);

const ExactlogTable &exactlog_table()
{
    static const ExactlogTable table = build_table();
    return table;
}

void exactlog_batch(const double *x, double *y, int64_t n)
{
    static const bool fast = cpu_has_avx2_fma();
    if (fast) {
        exactlog_batch_avx2(x, y, n);
        return;
    }
    for (int64_t j = 0; j < n; j++) y[j] = std::log(x[j]);
}

int64_t exactlog_certified_count(const double *x, int64_t n, double libm_max_ulp)
{
    return cpu_has_avx2_fma() ? exactlog_certified_count_avx2(x, n, libm_max_ulp) : -1;
}
