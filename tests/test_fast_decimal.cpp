// parse_decimal must give parse_double's (strtod's) double bit for bit, or
// the GL store of a Beagle file would depend on which parser read a field.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "fast_decimal.h"
#include "text_fields.h"

using namespace tarnix;

namespace {

uint64_t bits(double x)
{
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

void expect_same(const std::string &s)
{
    double want = 0, got = 0;
    const bool ok_want = parse_double(s, &want), ok_got = parse_decimal(s, &got);
    ASSERT_EQ(ok_got, ok_want) << "'" << s << "'";
    if (ok_want && want == want) {
        EXPECT_EQ(bits(got), bits(want)) << "'" << s << "'";
    }
}

}  // namespace

// The forms GL files hold, the edges of the fast path (19 digits, 2^53,
// 10^+-22) and the forms only the slower parsers take or refuse.
TEST(FastDecimal, SameBitsAsStrtod)
{
    const char *cases[] = {
        "0", "1", "0.5", ".5", "5.", "0.333333", "0.000123457", "1.23457e-05", "3.4e-30", "9.99999e-23",
        "1e-22", "1e-23", "1e22", "1e23", "9007199254740993", "9007199254740992", "1234567890123456789",
        "12345678901234567890", "0.1234567890123456789", "1E-5", "2e+3", "-0.5", "+0.5", "inf", "nan",
        "0x1p3", "1e", "1e+", "e5", ".", "", "1.2.3", "1e-400", "1e400", "1,5", " 1", "1 ", "00000000000000000001",
        "4.94066e-324", "2.22507e-308", "1.79769e+308"};
    for (const char *c : cases) expect_same(c);
}

// Every %.6g of a wide range of likelihoods, as the simulator and ANGSD write
// them, and every %.17g (the longest exact form).
TEST(FastDecimal, RandomLikelihoodsSameBitsAsStrtod)
{
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-80.0, 0.5);
    char buf[64];
    for (int n = 0; n < 200000; n++) {
        const double x = std::exp(u(rng));
        std::snprintf(buf, sizeof buf, n % 2 ? "%.6g" : "%.17g", x);
        expect_same(buf);
    }
}
