// Decimal numbers as genotype-likelihood files write them ("0.981", "3e-05",
// "1.23457e-05"): the exact double strtod gives, at a fraction of its cost.
// Reading a low-coverage Beagle file is dominated by its tens of millions of
// such fields, and the store must hold the same bytes whichever parser ran.
#ifndef TARNIX_FAST_DECIMAL_H
#define TARNIX_FAST_DECIMAL_H

#include <string_view>

namespace tarnix {

// The value of the whole of `s` as parse_double (text_fields.h) reads it,
// bit for bit, or false where parse_double returns false. Plain forms of
// up to 19 significant digits with a decimal exponent within 10^+-22 take
// one correctly rounded multiplication or division (Clinger's fast path);
// every other text goes through std::from_chars and then parse_double.
bool parse_decimal(std::string_view s, double *out);

}  // namespace tarnix

#endif
