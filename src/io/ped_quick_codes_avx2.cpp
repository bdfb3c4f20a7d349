// Compiled with -mavx2; entered only when simd_level() allows AVX2.
#include <immintrin.h>

#include "ped_quick_codes.h"

namespace tarnix {

// Loads eight markers at a time, so that each 32-bit lane holds blank, allele, blank, allele from
// its low byte up, and builds the codes from comparison masks without branching. acc and *half are
// updated even when *ok is cleared, so the caller must not rely on them then.
size_t ped_quick_codes_avx2(const unsigned char *q, const uint32_t *quick, uint32_t *acc, size_t count, int shift, uint32_t *ok,
                            uint32_t *half)
{
    // One 32-bit lane a marker; the same tests and sums as the scalar path.
    const __m256i byte = _mm256_set1_epi32(0xFF), low16 = _mm256_set1_epi32(0xFFFF), space = _mm256_set1_epi32(' '),
                  tab = _mm256_set1_epi32('\t'), zero = _mm256_set1_epi32('0'), one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2);
    const __m128i by = _mm_cvtsi32_si128(shift);
    __m256i all_ok = _mm256_set1_epi32(-1), halves = _mm256_setzero_si256();
    size_t j = 0;
    // Leftover markers are the caller's: count 20 does two steps and returns 16.
    for (; j + 8 <= count; j += 8, q += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
        const __m256i s0 = _mm256_and_si256(x, byte), a = _mm256_and_si256(_mm256_srli_epi32(x, 8), byte);
        const __m256i s1 = _mm256_and_si256(_mm256_srli_epi32(x, 16), byte), b = _mm256_srli_epi32(x, 24);
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(quick + j));
        // An absent second allele is above 255, so it can't equal a or b, which are single bytes.
        const __m256i f = _mm256_and_si256(w, low16), t = _mm256_srli_epi32(w, 16);
        const __m256i af = _mm256_cmpeq_epi32(a, f), at = _mm256_cmpeq_epi32(a, t), a0 = _mm256_cmpeq_epi32(a, zero);
        const __m256i bf = _mm256_cmpeq_epi32(b, f), bt = _mm256_cmpeq_epi32(b, t), b0 = _mm256_cmpeq_epi32(b, zero);
        const __m256i sep = _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi32(s0, space), _mm256_cmpeq_epi32(s0, tab)),
                                             _mm256_or_si256(_mm256_cmpeq_epi32(s1, space), _mm256_cmpeq_epi32(s1, tab)));
        const __m256i good =
            _mm256_and_si256(sep, _mm256_and_si256(_mm256_or_si256(_mm256_or_si256(af, at), a0), _mm256_or_si256(_mm256_or_si256(bf, bt), b0)));
        all_ok = _mm256_and_si256(all_ok, good);
        // A true comparison is -1, so subtracting the mask adds one; the XOR leaves out calls with
        // both alleles 0.
        halves = _mm256_sub_epi32(halves, _mm256_xor_si256(a0, b0));
        const __m256i miss = _mm256_or_si256(a0, b0);
        // The high bit needs a first-met allele and no 0; the low bit needs both first-met, or a
        // 0. First and second give 2 (10), first twice 3 (11), second twice 0 (00), and a 0 with
        // anything 1 (01).
        const __m256i hi = _mm256_and_si256(_mm256_andnot_si256(miss, _mm256_or_si256(af, bf)), two);
        const __m256i lo = _mm256_and_si256(_mm256_or_si256(_mm256_and_si256(af, bf), miss), one);
        __m256i *dst = reinterpret_cast<__m256i *>(acc + j);
        // OR keeps the codes already in acc, so the two bits at shift must still be clear.
        _mm256_storeu_si256(dst, _mm256_or_si256(_mm256_loadu_si256(dst), _mm256_sll_epi32(_mm256_or_si256(hi, lo), by)));
    }
    // *ok is only ever cleared here, so one flag can gather the verdict of several calls.
    if (_mm256_movemask_epi8(all_ok) != -1) *ok = 0;
    alignas(32) uint32_t h[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(h), halves);
    for (uint32_t v : h) *half += v;
    return j;
}

}  // namespace tarnix
