#include "large_block.h"

#include <sys/mman.h>

namespace tarnix {

std::vector<uint8_t> make_large_block(size_t n, uint8_t fill)
{
    std::vector<uint8_t> v;
    // reserve() maps the memory without touching it, so the advice comes
    // before the first page is faulted in by the fill.
    v.reserve(n);
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHuge = uintptr_t{1} << 21;
    if (n >= 4 * kHuge) {
        const uintptr_t lo = (reinterpret_cast<uintptr_t>(v.data()) + kHuge - 1) & ~(kHuge - 1);
        const uintptr_t hi = (reinterpret_cast<uintptr_t>(v.data()) + n) & ~(kHuge - 1);
        if (hi > lo) madvise(reinterpret_cast<void *>(lo), hi - lo, MADV_HUGEPAGE);
    }
#endif
    v.resize(n, fill);
    return v;
}

}  // namespace tarnix
