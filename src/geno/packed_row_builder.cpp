#include "packed_row_builder.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

#include "large_block.h"

namespace tarnix {

namespace {
// Small enough to be a negligible overshoot of the peak, large enough that
// block handling costs nothing next to the decoding of the rows.
constexpr size_t kBlockBytes = size_t{16} << 20;
}  // namespace

PackedRowBuilder::PackedRowBuilder(size_t n_individuals)
    : n_individuals_(n_individuals), row_bytes_(PackedGenotypes::bytes_per_row(n_individuals))
{
    rows_per_block_ = row_bytes_ == 0 ? 1 : (kBlockBytes / row_bytes_ > 0 ? kBlockBytes / row_bytes_ : 1);
    block_bytes_ = rows_per_block_ * row_bytes_ + 1;
}

void PackedRowBuilder::Unmap::operator()(uint8_t *p) const { munmap(p, bytes); }

uint8_t *PackedRowBuilder::next_row()
{
    const size_t block = n_rows_ / rows_per_block_;
    if (block == blocks_.size()) {
        void *p = mmap(nullptr, block_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        advise_huge_pages(p, block_bytes_);
        blocks_.emplace_back(static_cast<uint8_t *>(p), Unmap{block_bytes_});
    }
    return blocks_[block].get() + (n_rows_ % rows_per_block_) * row_bytes_;
}

void PackedRowBuilder::commit_row() { n_rows_++; }

PackedGenotypes PackedRowBuilder::finish()
{
    std::vector<uint8_t> bytes;
    // reserve() maps the block without touching it; pages become resident
    // only as rows are copied in, while each source block is released.
    bytes.reserve(n_rows_ * row_bytes_);
    advise_huge_pages(bytes.data(), n_rows_ * row_bytes_);
    size_t left = n_rows_;
    for (auto &block : blocks_) {
        const size_t rows = left < rows_per_block_ ? left : rows_per_block_;
        bytes.insert(bytes.end(), block.get(), block.get() + rows * row_bytes_);
        block.reset();
        left -= rows;
        if (left == 0) break;
    }
    blocks_.clear();
    PackedGenotypes g(n_individuals_, n_rows_, std::move(bytes));
    for (size_t j = 0; j < g.n_markers(); j++) g.clear_padding(j);
    n_rows_ = 0;
    return g;
}

}  // namespace tarnix
