// Four lanes in plain C++: the portable path of the kernels runs the same
// templates as the vector ones, with the C library's logarithm, so the
// reference and the vector paths cannot drift apart in their arithmetic.
#ifndef TARNIX_ENGINE_PORTABLE_LANES_H
#define TARNIX_ENGINE_PORTABLE_LANES_H

#include <cmath>
#include <cstddef>

namespace tarnix {

// Emulates a four-lane register with a plain array in a struct passed by value. Most operations go
// through map, which evaluates a lambda once per lane index, so lanes never mix except in the two
// hsum functions. Values enter through load, set1 or lookup, and leave through store, store_single
// or hsum. The nested Single holds two double vectors' worth of floats and widens them again
// before its final sum.
struct Portable {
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
    static reg fma(reg a, reg b, reg c) { return map([&](int l) { return a.v[l] * b.v[l] + c.v[l]; }); }
    // A comparison with NaN is false, so such a lane takes b, as with the ordered compare of the
    // vector types.
    static reg select_gt(reg x, reg y, reg a, reg b) { return map([&](int l) { return x.v[l] > y.v[l] ? a.v[l] : b.v[l]; }); }
    static reg log(reg x) { return map([&](int l) { return std::log(x.v[l]); }); }
    static reg lookup(const double (*t)[4], unsigned word) { return load(t[word & 255u]); }
    // The pairing matches the vector code's halving, and the order affects rounding: lanes 1e16,
    // 1, -1e16, 1 give 0 + 2 = 2, whereas adding left to right gives 1.
    static double hsum(reg x) { return (x.v[0] + x.v[2]) + (x.v[1] + x.v[3]); }
    // Single precision, twice the lanes (kernel_simd.h).
    struct Single {
        struct reg {
            float v[8];
        };
        static constexpr size_t W = 8;
        static reg load(const float *p)
        {
            reg r;
            for (int l = 0; l < 8; l++) r.v[l] = p[l];
            return r;
        }
        static reg zero() { return reg{}; }
        static reg fma(reg a, reg b, reg c)
        {
            for (int l = 0; l < 8; l++) c.v[l] += a.v[l] * b.v[l];
            return c;
        }
        static double hsum(reg x)
        {
            // Lanes l and l + 4 are widened before they are added, so this reduction does no
            // single-precision rounding.
            return Portable::hsum(map([&](int l) { return double(x.v[l]) + double(x.v[l + 4]); }));
        }
    };
    static void store_single(float *p, reg x)
    {
        for (int l = 0; l < 4; l++) p[l] = static_cast<float>(x.v[l]);
    }
};

}  // namespace tarnix

#endif
