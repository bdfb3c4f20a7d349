#include "large_block.h"

#include <sys/mman.h>

namespace tarnix {

void advise_huge_pages(void *p, size_t n)
{
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHuge = uintptr_t{1} << 21;
    if (p == nullptr || n < 2 * kHuge) return;
    const uintptr_t lo = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t hi = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
    if (hi > lo) madvise(reinterpret_cast<void *>(lo), hi - lo, MADV_HUGEPAGE);  // advice only
#else
    (void)p;
    (void)n;
#endif
}

std::vector<uint8_t> make_large_block(size_t n, uint8_t fill)
{
    std::vector<uint8_t> v;
    // reserve() maps the memory without touching it, so the advice comes
    // before the first page is faulted in by the fill.
    v.reserve(n);
    advise_huge_pages(v.data(), n);
    v.resize(n, fill);
    return v;
}

}  // namespace tarnix
