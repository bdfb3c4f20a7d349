/*
 * Turns a caller's 2-D numeric array into a GenotypeStore. genotypes_from_array checks the
 * orientation and shape, fills in numbered individuals and markers, sizes the packed genotypes,
 * then picks the pack instantiation for the element type. pack finds each element through the
 * strides and code_of maps it to a genotype code; value_text only quotes a rejected value in the
 * error. On any error the store is left empty.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "embedding.h"

namespace tarnix {

namespace {

// A double as a Python user reads it (repr: the shortest digits that read
// back, fixed notation from 1e-4 to below 1e16, ".0" on a whole number):
// the bindings' users quote values in their own language's form.
std::string value_text(double v)
{
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char b[40];
    int digits = 1;
    // Stops at the first precision that reads back as v. If 16 digits still fail, the loop ends
    // with digits at 17, enough for any double, and the snprintf after it writes that form.
    for (; digits < 17; digits++) {
        std::snprintf(b, sizeof b, "%.*e", digits - 1, v);
        if (std::strtod(b, nullptr) == v) break;
    }
    std::snprintf(b, sizeof b, "%.*e", digits - 1, v);
    // b is [-]d[.ddd]e[+-]XX: split it into its digits and exponent.
    std::string s = b;
    const bool negative = s[0] == '-';
    if (negative) s.erase(0, 1);
    const size_t e = s.find('e');
    const int exponent = std::atoi(s.c_str() + e + 1);
    std::string mantissa = s.substr(0, e);
    if (mantissa.size() > 1) mantissa.erase(1, 1);  // the point
    std::string out;
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            // 0.05 is 5e-02: one zero goes before the digit 5, giving 0.05.
            out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + mantissa;
        } else if (static_cast<size_t>(exponent) + 1 >= mantissa.size()) {
            // 300 is 3e+02: mantissa "3" is padded with 2 + 1 - 1 = 2 zeros, giving 300.0.
            out = mantissa + std::string(static_cast<size_t>(exponent) + 1 - mantissa.size(), '0') + ".0";
        } else {
            // 12.5 is 1.25e+01: "125" is cut after 1 + 1 digits.
            out = mantissa.substr(0, static_cast<size_t>(exponent) + 1) + "." +
                  mantissa.substr(static_cast<size_t>(exponent) + 1);
        }
    } else {
        out = mantissa.substr(0, 1) + (mantissa.size() > 1 ? "." + mantissa.substr(1) : "");
        char x[16];
        std::snprintf(x, sizeof x, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += x;
    }
    return (negative ? "-" : "") + out;
}

std::string value_text(int8_t v) { return std::to_string(static_cast<int>(v)); }
// Widening is exact, so the digits are those of the double: 0.1f reads 0.10000000149011612.
std::string value_text(float v) { return value_text(static_cast<double>(v)); }

// The code of one value: false when it is no genotype.
template <typename T>
bool code_of(T v, uint8_t *code)
{
    // NaN compares unequal to everything, so the comparisons below could not catch it.
    if (std::is_floating_point<T>::value && std::isnan(static_cast<double>(v))) {
        *code = kMissing;
        return true;
    }
    static constexpr uint8_t by_copies[3] = {kHomFirst, kHet, kHomSecond};
    // Only integer arrays use -1 for missing; a floating -1.0 falls through and is refused.
    if (v == T(-1) && std::is_integral<T>::value) {
        *code = kMissing;
        return true;
    }
    // The comparison is exact, so 1.5 is refused here instead of being cut to index 1 by the cast.
    if (v == T(0) || v == T(1) || v == T(2)) {
        *code = by_copies[static_cast<int>(v)];
        return true;
    }
    return false;
}

// Needs the store's individuals and markers filled and its genotypes sized to match. Stops at the
// first bad value, going variant by variant, and may leave earlier codes written; the caller
// clears them.
template <typename T>
Status pack(const GenotypeArray &a, bool samples_first, GenotypeStore *store)
{
    const size_t I = store->individuals.size(), M = store->markers.size();
    // Strides count bytes and are signed, so a reversed axis works too. For a contiguous int8
    // array of samples by 3 variants, si is 3 and sm is 1: sample 2 at variant 1 lies at byte 7.
    const std::ptrdiff_t si = a.strides[samples_first ? 0 : 1], sm = a.strides[samples_first ? 1 : 0];
    const char *base = static_cast<const char *>(a.data);
    PackedGenotypes &g = store->genotypes;
    for (size_t j = 0; j < M; j++)
        for (size_t i = 0; i < I; i++) {
            T v;
            // Copied bytewise because an arbitrary stride may leave the element unaligned for T.
            std::memcpy(&v, base + static_cast<std::ptrdiff_t>(i) * si + static_cast<std::ptrdiff_t>(j) * sm,
                        sizeof v);
            uint8_t code = kMissing;
            if (!code_of(v, &code))
                return Status::error(StatusCode::usage,
                                     "genotypes: value " +
                                         value_text(v) +
                                         " of sample " + std::to_string(i) + " at variant " + std::to_string(j) +
                                         " is not a genotype; expected 0, 1 or 2 copies of the second allele, or " +
                                         (std::is_floating_point<T>::value ? "NaN" : "-1") + " for missing");
            g.set(j, i, code);
        }
    return Status();
}

}  // namespace

Status genotypes_from_array(const GenotypeArray &a, const std::string &orientation, GenotypeStore *store)
{
    *store = GenotypeStore();
    if (orientation != "samples" && orientation != "variants")
        return Status::error(StatusCode::usage, "orientation '" + orientation +
                                                    "': expected 'samples' (samples x variants) or 'variants' "
                                                    "(variants x samples)");
    if (a.shape.size() != 2 || a.strides.size() != 2)
        return Status::error(StatusCode::usage,
                             "genotypes: expected a 2-D array (" +
                                 std::string(orientation == "samples" ? "samples x variants" : "variants x samples") +
                                 "), got " + std::to_string(a.shape.size()) + " dimension(s)");
    const bool samples_first = orientation == "samples";
    const size_t I = a.shape[samples_first ? 0 : 1], M = a.shape[samples_first ? 1 : 0];
    if (I == 0 || M == 0) return Status::error(StatusCode::usage, "genotypes: the array has no samples or no variants");
    for (size_t i = 0; i < I; i++) {
        Individual ind;
        // Names count from 1, whereas the indices in pack's error message count from 0.
        ind.fid = ind.iid = std::to_string(i + 1);
        store->individuals.push_back(ind);
    }
    for (size_t j = 0; j < M; j++) {
        Marker m;
        m.chrom = "0", m.name = std::to_string(j + 1), m.allele1 = "1", m.allele2 = "2";
        store->markers.push_back(m);
    }
    store->genotypes = PackedGenotypes(I, M);
    Status st;
    switch (a.values) {
    case GenotypeArray::Values::int8:
        st = pack<int8_t>(a, samples_first, store);
        break;
    case GenotypeArray::Values::float32:
        st = pack<float>(a, samples_first, store);
        break;
    case GenotypeArray::Values::float64:
        st = pack<double>(a, samples_first, store);
        break;
    case GenotypeArray::Values::other:
        st = Status::error(StatusCode::usage, "genotypes: dtype " + a.type_name +
                                                  " is not accepted; use int8 (-1 for missing) or float (NaN for "
                                                  "missing), e.g. array.astype(numpy.int8)");
        break;
    }
    // By now the store holds names and perhaps some codes, so a failure must drop them all.
    if (!st.ok()) *store = GenotypeStore();
    return st;
}

}  // namespace tarnix
