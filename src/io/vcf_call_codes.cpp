#include "vcf_call_codes.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <htslib/vcf.h>

#include "cpu_features.h"
#include "genotype_store.h"

namespace tarnix {

namespace {

// Code of a call from its two allele values, given as their low 8 bits:
// exact for the 8-bit encoding, and the reader narrows wider encodings to
// it first.
uint8_t code_of(int a, int b)
{
    auto allele = [](int v) -> int {  // 0 REF, 1 ALT, -1 missing, -2 end, -3 other
        if (v == bcf_int8_vector_end) return -2;
        if (v == bcf_int8_missing) return -1;
        if (v < 0) return -3;
        if ((v >> 1) == 0) return -1;
        const int idx = (v >> 1) - 1;
        return idx <= 1 ? idx : -3;
    };
    const int x = allele(a), y = allele(b);
    if (x == -3 || y == -3) return kBadCall;
    if (x == -2) return kMissing;  // no value at all for this sample
    if (y == -2) {                 // haploid: read as homozygous
        if (x < 0) return kMissing;
        return x == 0 ? kHomSecond : kHomFirst;
    }
    if (x < 0 || y < 0) return kMissing;
    const int alt = x + y;
    return alt == 0 ? kHomSecond : alt == 1 ? kHet : kHomFirst;
}

}  // namespace

const std::array<uint8_t, 65536> &call_pair_table()
{
    static const std::array<uint8_t, 65536> t = [] {
        std::array<uint8_t, 65536> r{};
        for (int a = 0; a < 256; a++)
            for (int b = 0; b < 256; b++) r[a | (b << 8)] = code_of(static_cast<int8_t>(a), static_cast<int8_t>(b));
        return r;
    }();
    return t;
}

// Nearly every file holds its calls this way. Runs of samples whose values
// are all 0 to 5 (missing, REF or ALT alleles) are decoded many at a time;
// a step with any other value (a haploid call, an allele index beyond 1)
// goes through the table, so no step decides a call the table would refuse.
long decode_int8_diploid_calls(const uint8_t *pairs, size_t n, uint8_t *row)
{
    static const bool avx2 = simd_level() >= SimdLevel::avx2;
    const auto &table = call_pair_table();
    size_t i = 0;
    if (avx2) {
        long bad = -1;
        i = decode_int8_diploid_calls_avx2(table, pairs, n, row, &bad);
        if (bad >= 0) return bad;
    }
#if defined(__SSE2__)
    // Sixteen samples (32 bytes) a step.
    const __m128i five = _mm_set1_epi8(5), fe = _mm_set1_epi8(static_cast<char>(0xFE)), one8 = _mm_set1_epi8(1),
                  one16 = _mm_set1_epi16(1), zero = _mm_setzero_si128(), low4 = _mm_set1_epi32(0x000F000F),
                  low8 = _mm_set1_epi32(0xFF);
    // Code of each 16-bit lane's call (the lane holds the call's two allele
    // values): no ALT 11, one ALT 10, two ALT 00 (A1 = ALT), missing 01.
    auto codes = [&](__m128i v) {
        const __m128i alt = _mm_and_si128(_mm_srli_epi16(v, 2), one8);  // 1 where the allele is ALT
        const __m128i miss8 = _mm_cmpeq_epi8(_mm_and_si128(v, fe), zero);
        const __m128i miss = _mm_and_si128(_mm_or_si128(miss8, _mm_srli_epi16(miss8, 8)), one16);
        const __m128i any = _mm_and_si128(_mm_or_si128(alt, _mm_srli_epi16(alt, 8)), one16);
        const __m128i both = _mm_and_si128(_mm_and_si128(alt, _mm_srli_epi16(alt, 8)), one16);
        const __m128i lo = _mm_or_si128(_mm_andnot_si128(any, one16), miss);
        const __m128i hi = _mm_andnot_si128(_mm_or_si128(both, miss), one16);
        return _mm_or_si128(lo, _mm_slli_epi16(hi, 1));
    };
    for (; i + 16 <= n; i += 16) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pairs + 2 * i));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pairs + 2 * i + 16));
        // Every byte at most 5: the unsigned maximum with 5 is 5.
        const __m128i small = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v0, five), five), _mm_cmpeq_epi8(_mm_max_epu8(v1, five), five));
        if (_mm_movemask_epi8(small) != 0xFFFF) {
            const long bad = decode_calls_by_table(table, pairs, i, i + 16, row);
            if (bad >= 0) return bad;
            continue;
        }
        // Sixteen codes, one a byte, gathered four to a byte in order.
        __m128i c = _mm_packus_epi16(codes(v0), codes(v1));
        c = _mm_and_si128(_mm_or_si128(c, _mm_srli_epi16(c, 6)), low4);
        c = _mm_and_si128(_mm_or_si128(c, _mm_srli_epi32(c, 12)), low8);
        c = _mm_packus_epi16(_mm_packs_epi32(c, zero), zero);
        const uint32_t w = static_cast<uint32_t>(_mm_cvtsi128_si32(c));
        memcpy(row + (i >> 2), &w, 4);
    }
#endif
    // Four samples (eight bytes) a step in a 64-bit word, fully called only.
    constexpr uint64_t k01 = 0x0101010101010101ull;
    for (; i + 4 <= n; i += 4) {
        uint64_t v;
        memcpy(&v, pairs + 2 * i, 8);
        // Every byte in 2..5: no bit above the third, at least 2, at most 5.
        const bool called = (v & (k01 * 0xF8)) == 0 && ((v + k01 * 6) & (k01 * 8)) == k01 * 8 && ((v + k01 * 2) & (k01 * 8)) == 0;
        if (!called) {
            const long bad = decode_calls_by_table(table, pairs, i, i + 4, row);
            if (bad >= 0) return bad;
            continue;
        }
        const uint64_t alt = (v >> 2) & k01;                             // 1 where the allele is ALT
        const uint64_t any = alt | (alt >> 8), both = alt & (alt >> 8);  // per sample, in its first byte
        // Code: no ALT 11, one ALT 10, two ALT 00 (A1 = ALT).
        const uint64_t lo = ~any & k01, hi = ~both & k01;
        const uint64_t code = lo | (hi << 1);  // 2-bit code in the low bits of bytes 0, 2, 4, 6
        row[i >> 2] = static_cast<uint8_t>((code & 3) | ((code >> 14) & 0x0C) | ((code >> 28) & 0x30) | ((code >> 42) & 0xC0));
    }
    return decode_calls_by_table(table, pairs, i, n, row);
}

}  // namespace tarnix
