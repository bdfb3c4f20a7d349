// The .bed code of a VCF/BCF genotype call, from the allele values of its
// BCF encoding (bit 0 the phasing, the rest the allele index + 1, 0 a
// missing allele, the vector-end value after the last allele of a shorter
// call). A1 is ALT, so a REF allele is a copy of A2.
#ifndef TARNIX_VCF_CALL_CODES_H
#define TARNIX_VCF_CALL_CODES_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarnix {

// Not a call the reader accepts: an allele index above 1, a value that is
// not an allele, or a call with no value at all but the end marker later.
constexpr uint8_t kBadCall = 0xFF;

// The code of every pair of 8-bit allele values, indexed by
// first | second << 8: a haploid call (second is the vector end) counts as
// homozygous, a call with a missing allele as missing.
const std::array<uint8_t, 65536> &call_pair_table();

// ORs the codes of samples [begin, end) into row, looking each call up in
// `table` (call_pair_table()); `pairs` holds two bytes a sample from
// sample 0. Returns the first sample whose call is kBadCall, or -1.
inline long decode_calls_by_table(const std::array<uint8_t, 65536> &table, const uint8_t *pairs, size_t begin, size_t end,
                                  uint8_t *row)
{
    for (size_t i = begin; i < end; i++) {
        const uint8_t c = table[pairs[2 * i] | (pairs[2 * i + 1] << 8)];
        if (c == kBadCall) return static_cast<long>(i);
        row[i >> 2] |= static_cast<uint8_t>(c << (2 * (i & 3)));
    }
    return -1;
}

// Packs the calls of n samples in the 8-bit diploid encoding (two bytes a
// sample at `pairs`, as htslib holds them) into row, which has
// ceil(n / 4) bytes, all zero. The same codes as the table, many samples a
// step where the vector unit allows. Returns the first sample whose call
// is kBadCall, or -1.
long decode_int8_diploid_calls(const uint8_t *pairs, size_t n, uint8_t *row);

// The AVX2 part of the above: whole steps of 32 samples from sample 0
// while they last; the caller does the rest. Returns the number of samples
// done, or sets *bad to the first refused sample. Call only when
// simd_level() allows AVX2.
size_t decode_int8_diploid_calls_avx2(const std::array<uint8_t, 65536> &table, const uint8_t *pairs, size_t n, uint8_t *row,
                                      long *bad);

}  // namespace tarnix

#endif
