// exactlog_batch against the C library's log, bit for bit, over random and
// hand-picked inputs (near 1, powers of two, the table's cell edges, every
// kind of non-normal input), and a check that the vector path really
// certifies most inputs rather than handing everything to the library.
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "exactlog.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr int64_t SAMPLES = 200000;  // instrumented builds: keep it short
#else
constexpr int64_t SAMPLES = 8000000;
#endif

// The library's log through a pointer the compiler cannot see through: it
// would fold log of a constant with its own correctly rounded log.
double libm_log(double x)
{
    double (*volatile f)(double) = ::log;
    return f(x);
}

uint64_t bits(double d)
{
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

double from_bits(uint64_t b)
{
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

bool same(double a, double b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }

// Number of x whose exactlog_batch result differs from the library's log;
// reports the first few.
int64_t mismatches(const std::vector<double> &x)
{
    std::vector<double> y(x.size());
    exactlog_batch(x.data(), y.data(), (int64_t)x.size());
    int64_t bad = 0;
    for (size_t j = 0; j < x.size(); j++) {
        double want = libm_log(x[j]);
        if (!same(y[j], want) && bad++ < 5)
            ADD_FAILURE() << "log(" << std::hexfloat << x[j] << ") = " << y[j] << ", library " << want;
    }
    return bad;
}

// Positive normal doubles, exponent and mantissa uniform.
std::vector<double> log_uniform(std::mt19937_64 &rng, int64_t n)
{
    std::vector<double> x((size_t)n);
    for (double &v : x)
        v = from_bits(((rng() % 2046 + 1) << 52) | (rng() & 0x000fffffffffffffULL));
    return x;
}

std::vector<double> uniform01(std::mt19937_64 &rng, int64_t n)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> x((size_t)n);
    for (double &v : x) v = 1.0 - u(rng);
    return x;
}

// The values (around) m 2^e and the n doubles either side of each.
void add_neighbours(std::vector<double> &x, double m, int32_t n)
{
    double up = m, down = m;
    x.push_back(m);
    for (int32_t s = 0; s < n; s++) {
        x.push_back(up = std::nextafter(up, INFINITY));
        x.push_back(down = std::nextafter(down, -INFINITY));
    }
}

TEST(Exactlog, RandomInputsMatchLibrary)
{
    std::mt19937_64 rng(7);
    EXPECT_EQ(mismatches(uniform01(rng, SAMPLES)), 0);
    EXPECT_EQ(mismatches(log_uniform(rng, SAMPLES)), 0);
    // Mixture-like values: products and sums of numbers in (0, 1).
    std::vector<double> a = uniform01(rng, SAMPLES / 4), b = uniform01(rng, SAMPLES / 4), x;
    for (size_t j = 0; j < a.size(); j++) {
        x.push_back(a[j] * b[j]);
        x.push_back(0.5 * (a[j] + b[j]));
    }
    EXPECT_EQ(mismatches(x), 0);
}

TEST(Exactlog, InputsNearOneMatchLibrary)
{
    std::vector<double> x;
    add_neighbours(x, 1.0, 2000);
    // 1 + d with |d| log-uniform from 2^-60 to 2^-5: the exact cells around 1
    // and their neighbours.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> e(-60.0, -5.0);
    for (int64_t j = 0; j < SAMPLES / 4; j++) {
        double d = std::exp2(e(rng));
        x.push_back(j % 2 ? 1.0 + d : 1.0 - d);
    }
    EXPECT_EQ(mismatches(x), 0);
}

TEST(Exactlog, PowersOfTwoAndCellEdgesMatchLibrary)
{
    std::vector<double> x;
    for (int32_t e = -1074; e <= 1023; e++) add_neighbours(x, std::ldexp(1.0, e), 3);
    for (int32_t e : {-1022, -700, -3, -1, 0, 1, 2, 5, 300, 1023})
        for (uint64_t j = 0; j <= (uint64_t)EXACTLOG_CELLS; j++) {
            double edge = from_bits(EXACTLOG_OFF + (j << (52 - EXACTLOG_BITS)));
            add_neighbours(x, std::ldexp(edge, e), 4);
        }
    EXPECT_EQ(mismatches(x), 0);
}

// Every kind of input that is not a positive normal double, at every lane
// position and in a tail; the vector path must never claim one of them.
TEST(Exactlog, SpecialInputsMatchLibraryAndAreNeverCertified)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> special = {0.0, -0.0, -1.0, -DBL_MIN, -DBL_MAX, -inf, inf, nan, -nan,
                                   std::numeric_limits<double>::signaling_NaN(), DBL_TRUE_MIN,
                                   std::nextafter(DBL_MIN, 0.0), 0x1.8p-1030, -0x1p-1050};
    std::mt19937_64 rng(5);
    for (int j = 0; j < 200; j++) special.push_back(from_bits(rng() & 0x000fffffffffffffULL));
    for (int j = 0; j < 200; j++) special.push_back(-from_bits(rng() % 0x7ff0000000000000ULL));
    int64_t certified = exactlog_certified_count(special.data(), (int64_t)special.size(), 0.5);
    if (certified >= 0) {
        EXPECT_EQ(certified, 0);
    }

    // Specials interleaved with ordinary values at every offset and length.
    std::vector<double> mixed;
    for (double s : special) {
        mixed.push_back(s);
        mixed.push_back(0.25 + 0.001 * (double)mixed.size());
    }
    EXPECT_EQ(mismatches(mixed), 0);
    for (int64_t off = 0; off < 4; off++)
        for (int64_t n = 0; n <= 9; n++) {
            std::vector<double> y((size_t)n, -7.0);
            exactlog_batch(mixed.data() + off, y.data(), n);
            for (int64_t j = 0; j < n; j++)
                EXPECT_TRUE(same(y[(size_t)j], libm_log(mixed[(size_t)(off + j)]))) << off << " " << n;
        }
    // In place.
    std::vector<double> y = mixed;
    exactlog_batch(y.data(), y.data(), (int64_t)y.size());
    for (size_t j = 0; j < y.size(); j++) EXPECT_TRUE(same(y[j], libm_log(mixed[j]))) << j;
}

// The expected fallback share is 2 (B - 1/2) plus the (tiny) error bound.
TEST(Exactlog, VectorPathCertifiesMostInputs)
{
    std::mt19937_64 rng(3);
    std::vector<double> x = log_uniform(rng, 100000), u = uniform01(rng, 100000);
    x.insert(x.end(), u.begin(), u.end());
    int64_t n = (int64_t)x.size();
    int64_t at055 = exactlog_certified_count(x.data(), n, 0.55);
    if (at055 < 0) GTEST_SKIP() << "no AVX2+FMA on this CPU";
    EXPECT_GT((double)at055 / (double)n, 0.88);
    EXPECT_GT((double)exactlog_certified_count(x.data(), n, 0.52) / (double)n, 0.95);
    EXPECT_EQ(exactlog_certified_count(x.data(), n, 1.0), 0);  // nothing is certain then
}

// The long check, run by hand: $EXACTLOG_SAMPLES (default 1e9) inputs of
// each kind (uniform in (0,1], log-uniform) against the library.
//   tarnix_tests --gtest_also_run_disabled_tests --gtest_filter='*LongRandom*'
TEST(Exactlog, DISABLED_LongRandomAgainstLibrary)
{
    const char *env = std::getenv("EXACTLOG_SAMPLES");
    int64_t total = env ? std::strtoll(env, nullptr, 10) : 1000000000;
    const int64_t chunk = 1 << 20;
    std::mt19937_64 rng(20240601);
    for (int kind = 0; kind < 2; kind++) {
        int64_t bad = 0, cert052 = 0, cert055 = 0;
        for (int64_t done = 0; done < total; done += chunk) {
            std::vector<double> x = kind == 0 ? uniform01(rng, chunk) : log_uniform(rng, chunk);
            std::vector<double> y((size_t)chunk);
            exactlog_batch(x.data(), y.data(), chunk);
            for (int64_t j = 0; j < chunk; j++) bad += !same(y[(size_t)j], libm_log(x[(size_t)j]));
            cert052 += exactlog_certified_count(x.data(), chunk, 0.52);
            cert055 += exactlog_certified_count(x.data(), chunk, 0.55);
        }
        int64_t n = (total + chunk - 1) / chunk * chunk;
        std::printf("%s: %" PRId64 " inputs, %" PRId64 " mismatches, fallback %.4f%% at B=0.52, %.4f%% at B=0.55\n",
                    kind == 0 ? "uniform (0,1]" : "log-uniform", n, bad,
                    100.0 * (1.0 - (double)cert052 / (double)n), 100.0 * (1.0 - (double)cert055 / (double)n));
        EXPECT_EQ(bad, 0);
    }
}

}  // namespace
