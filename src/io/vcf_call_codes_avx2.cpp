// Compiled with -mavx2; entered only when simd_level() allows AVX2.
#include <immintrin.h>

#include <cstring>

#include "genotype_store.h"
#include "vcf_call_codes.h"

namespace tarnix {

size_t decode_int8_diploid_calls_avx2(const std::array<uint8_t, 65536> &table, const uint8_t *pairs, size_t n, uint8_t *row,
                                      long *bad)
{
    // An allele value v of 0 to 5 is missing, REF or ALT as v >> 1 is 0, 1
    // or 2; a call is looked up by 4 * (first >> 1) + (second >> 1).
    const __m256i codes = _mm256_setr_epi8(
        kMissing, kMissing, kMissing, kMissing, kMissing, kHomSecond, kHet, kMissing, kMissing, kHet, kHomFirst, kMissing, kMissing, kMissing,
        kMissing, kMissing, kMissing, kMissing, kMissing, kMissing, kMissing, kHomSecond, kHet, kMissing, kMissing, kHet, kHomFirst, kMissing,
        kMissing, kMissing, kMissing, kMissing);
    const __m256i five = _mm256_set1_epi8(5), three = _mm256_set1_epi8(3);
    const __m256i index_weights = _mm256_set1_epi16(0x0104);    // 4 * first + second
    const __m256i pack_pairs = _mm256_set1_epi16(0x0401);       // code + 4 * next code
    const __m256i pack_quads = _mm256_set1_epi32(0x00100001);   // pair + 16 * next pair
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pairs + 2 * i));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pairs + 2 * i + 32));
        // Every byte at most 5: the unsigned maximum with 5 is 5.
        const __m256i small =
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(v0, five), five), _mm256_cmpeq_epi8(_mm256_max_epu8(v1, five), five));
        if (_mm256_movemask_epi8(small) != -1) {
            *bad = decode_calls_by_table(table, pairs, i, i + 32, row);
            if (*bad >= 0) return i;
            continue;
        }
        const __m256i index0 = _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi16(v0, 1), three), index_weights);
        const __m256i index1 = _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi16(v1, 1), three), index_weights);
        // Packing works within 128-bit lanes; the permute puts the 32
        // samples back in order.
        const __m256i index = _mm256_permute4x64_epi64(_mm256_packus_epi16(index0, index1), 0xD8);
        const __m256i code = _mm256_shuffle_epi8(codes, index);
        // Four codes to a byte, in the low byte of each 32-bit lane.
        const __m256i quad = _mm256_madd_epi16(_mm256_maddubs_epi16(code, pack_pairs), pack_quads);
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(quad, quad), quad);
        const uint32_t lo = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(bytes)));
        const uint32_t hi = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
        memcpy(row + (i >> 2), &lo, 4);
        memcpy(row + (i >> 2) + 4, &hi, 4);
    }
    *bad = -1;
    return i;
}

}  // namespace tarnix
