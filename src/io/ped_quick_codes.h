// The PED reader's fast path on AVX2: markers of the usual layout (blank,
// allele, blank, allele: four bytes each) whose alleles are one character
// and already met, eight markers a step.
#ifndef TARNIX_PED_QUICK_CODES_H
#define TARNIX_PED_QUICK_CODES_H

#include <cstddef>
#include <cstdint>

namespace tarnix {

// Markers [0, count) at q, in whole steps of eight. quick[k] holds marker
// k's first-met allele byte in its low 16 bits and its second in its high
// 16 bits (a value above 255 where there is none). ORs each marker's code
// (first-met allele twice 11, once 10, never 00, a 0 allele 01) shifted by
// `shift` into acc[k]; clears *ok unless every marker's two tokens are a
// known allele or 0 and its two blanks a space or tab; adds the calls with
// exactly one 0 allele to *half. Returns the number of markers done (count
// rounded down to a multiple of 8). Call only when simd_level() allows AVX2.
size_t ped_quick_codes_avx2(const unsigned char *q, const uint32_t *quick, uint32_t *acc, size_t count, int shift, uint32_t *ok,
                            uint32_t *half);

}  // namespace tarnix

#endif
