/*
 * Gives the Newton updates their first and second derivatives, by row of Q or by marker of P, at
 * the widest vector level the machine offers. The plain calls pick a level once and pass it to the
 * _at calls, which switch to the kernel for that level. The portable case runs the shared
 * templates over Portable, whose four-lane arrays stand in for a vector register.
 */
#include "newton_kernel.h"

#include <cmath>

#include "newton_kernel_simd.h"

namespace tarnix {
namespace {

// Four lanes in plain C++: the portable path runs the same template as the
// vector ones, with the C library's logarithm.
struct Portable {
    // One double per lane; the operations below build their result through map, which calls f for
    // lanes 0 to 3.
    struct reg {
        double v[4];
    };
    static constexpr size_t W = 4;
    template <class F>
    static reg map(F f)
    {
        reg r;
        for (int l = 0; l < 4; l++) r.v[l] = f(l);
        return r;
    }
    static reg load(const double *p) { return map([&](int l) { return p[l]; }); }
    static void store(double *p, reg x)
    {
        for (int l = 0; l < 4; l++) p[l] = x.v[l];
    }
    static reg set1(double x) { return map([&](int) { return x; }); }
    static reg zero() { return set1(0.0); }
    static reg add(reg a, reg b) { return map([&](int l) { return a.v[l] + b.v[l]; }); }
    static reg sub(reg a, reg b) { return map([&](int l) { return a.v[l] - b.v[l]; }); }
    static reg mul(reg a, reg b) { return map([&](int l) { return a.v[l] * b.v[l]; }); }
    static reg div(reg a, reg b) { return map([&](int l) { return a.v[l] / b.v[l]; }); }
    // Written as a product and then a sum, so it may round twice; its last bits can differ from a
    // fused instruction's.
    static reg fma(reg a, reg b, reg c) { return map([&](int l) { return a.v[l] * b.v[l] + c.v[l]; }); }
    // The test is strict, so equal lanes, or a NaN on either side, take b.
    static reg select_gt(reg x, reg y, reg a, reg b) { return map([&](int l) { return x.v[l] > y.v[l] ? a.v[l] : b.v[l]; }); }
    static reg log(reg x) { return map([&](int l) { return std::log(x.v[l]); }); }
    // The mask keeps the index within 0 to 255, so higher bits of word are ignored; each row of t
    // fills the four lanes.
    static reg lookup(const double (*t)[4], unsigned word) { return load(t[word & 255u]); }
    // The order of the additions is part of the result: lanes 0 and 2, lanes 1 and 3, then the two
    // partial sums.
    static double hsum(reg x) { return (x.v[0] + x.v[2]) + (x.v[1] + x.v[3]); }
};

}  // namespace

void q_derivatives_portable(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik)
{
    simd_detail::q_derivatives_dispatch<Portable>(a, j0, j1, G, H, loglik);
}

void p_derivatives_portable(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    simd_detail::p_derivatives_dispatch<Portable>(a, j0, j1, G, H);
}

// The level is taken as given and not checked here; a value without a case of its own runs the
// portable kernel.
void q_derivatives_at(SimdLevel level, const KernelArgs &a, size_t j0, size_t j1, double *G, double *H,
                      double *loglik)
{
    switch (level) {
    case SimdLevel::avx512: q_derivatives_avx512(a, j0, j1, G, H, loglik); return;
    case SimdLevel::avx2: q_derivatives_avx2(a, j0, j1, G, H, loglik); return;
    default: q_derivatives_portable(a, j0, j1, G, H, loglik); return;
    }
}

void p_derivatives_at(SimdLevel level, const KernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    switch (level) {
    case SimdLevel::avx512: p_derivatives_avx512(a, j0, j1, G, H); return;
    case SimdLevel::avx2: p_derivatives_avx2(a, j0, j1, G, H); return;
    default: p_derivatives_portable(a, j0, j1, G, H); return;
    }
}

void q_derivatives(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik)
{
    // Set on the first call and kept for the life of the process; the language makes this
    // initialisation safe when several threads arrive together.
    static const SimdLevel level = simd_level();
    q_derivatives_at(level, a, j0, j1, G, H, loglik);
}

void p_derivatives(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    static const SimdLevel level = simd_level();
    p_derivatives_at(level, a, j0, j1, G, H);
}

}  // namespace tarnix
