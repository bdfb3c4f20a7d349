#include "marker_blocks.h"

namespace tarnix {

MarkerBlocks::MarkerBlocks(size_t first, size_t count, size_t block, ThreadPool *pool, Combiner *combiner)
    : first_(first), count_(count), block_(block < 1 ? 1 : block), pool_(pool), combiner_(combiner),
      scratch_(static_cast<size_t>(pool->workers()))
{
}

// Blocks are aligned on whole-data marker indices, so a shard starting at a
// multiple of the block size cuts no block in two.
size_t MarkerBlocks::n_blocks() const
{
    if (count_ == 0) return 0;
    return (first_ + count_ - 1) / block_ - first_ / block_ + 1;
}

void MarkerBlocks::block_range(size_t b, size_t *j0, size_t *j1) const
{
    const size_t start = (first_ / block_ + b) * block_;
    *j0 = std::max(start, first_) - first_;
    *j1 = std::min(start + block_, first_ + count_) - first_;
}

Status MarkerBlocks::combine(ExactSum *v, size_t n)
{
    return combiner_ == nullptr ? Status() : combiner_->combine(v, n);
}

}  // namespace tarnix
