// The genotype block of a store is one allocation of up to gigabytes; on
// many systems first touching it page by page costs as much as filling it.
#ifndef TARNIX_LARGE_BLOCK_H
#define TARNIX_LARGE_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnix {

// Advises the whole 2 MiB pages inside [p, p + n) for transparent huge
// pages when the range is large enough to matter; does nothing elsewhere.
void advise_huge_pages(void *p, size_t n);

// A vector of n bytes, all `fill`, whose memory is advised for transparent
// huge pages when it is large enough to matter (advice only: the result is
// the same vector without it). May throw std::bad_alloc.
std::vector<uint8_t> make_large_block(size_t n, uint8_t fill);

}  // namespace tarnix

#endif
