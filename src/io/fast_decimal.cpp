#include "fast_decimal.h"

#include <charconv>
#include <cstdint>

#include "text_fields.h"

namespace tarnix {
namespace {

// Powers of ten that are exact doubles (10^22 < 2^53 * 2^22 is the last).
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline bool digit(char c) { return static_cast<unsigned>(c - '0') < 10u; }

// Digits [. digits] [e|E [+|-] digits], no sign, at most 19 significant
// digits: the mantissa fits 64 bits exactly.
bool fast_path(const char *c, const char *end, double *out)
{
    uint64_t m = 0;
    int digits = 0, exp10 = 0;
    for (; c < end && digit(*c); c++, digits++) m = m * 10 + static_cast<uint64_t>(*c - '0');
    if (c < end && *c == '.')
        for (c++; c < end && digit(*c); c++, digits++, exp10--) m = m * 10 + static_cast<uint64_t>(*c - '0');
    if (digits == 0 || digits > 19) return false;
    if (c < end && (*c == 'e' || *c == 'E')) {
        c++;
        bool negative = false;
        if (c < end && (*c == '-' || *c == '+')) negative = *c++ == '-';
        int x = 0, n = 0;
        for (; c < end && digit(*c) && n < 4; c++, n++) x = x * 10 + (*c - '0');
        if (n == 0) return false;
        exp10 += negative ? -x : x;
    }
    // Both operands exact, so the one rounding is the correct one.
    if (c != end || m > (uint64_t{1} << 53) || exp10 < -22 || exp10 > 22) return false;
    const double v = static_cast<double>(m);
    *out = exp10 < 0 ? v / kPow10[-exp10] : v * kPow10[exp10];
    return true;
}

}  // namespace

bool parse_decimal(std::string_view s, double *out)
{
    const char *b = s.data(), *e = s.data() + s.size();
    if (fast_path(b, e, out)) return true;
    // from_chars is correctly rounded like strtod but takes fewer forms
    // (no '+', no hexadecimal): what it cannot read whole goes to strtod.
    double v;
    const std::from_chars_result r = std::from_chars(b, e, v);
    if (r.ec == std::errc() && r.ptr == e) {
        *out = v;
        return true;
    }
    return parse_double(s, out);
}

}  // namespace tarnix
