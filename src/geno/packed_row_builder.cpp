#include "packed_row_builder.h"

#include <cstring>

namespace tarnix {

namespace {
// Small enough to be a negligible overshoot of the peak, large enough that
// block handling costs nothing next to the decoding of the rows.
constexpr size_t kBlockBytes = size_t{8} << 20;
}  // namespace

PackedRowBuilder::PackedRowBuilder(size_t n_individuals)
    : n_individuals_(n_individuals), row_bytes_(PackedGenotypes::bytes_per_row(n_individuals))
{
    rows_per_block_ = row_bytes_ == 0 ? 1 : (kBlockBytes / row_bytes_ > 0 ? kBlockBytes / row_bytes_ : 1);
}

uint8_t *PackedRowBuilder::next_row()
{
    const size_t block = n_rows_ / rows_per_block_;
    if (block == blocks_.size()) blocks_.emplace_back(new uint8_t[rows_per_block_ * row_bytes_ + 1]);
    return blocks_[block].get() + (n_rows_ % rows_per_block_) * row_bytes_;
}

void PackedRowBuilder::commit_row() { n_rows_++; }

PackedGenotypes PackedRowBuilder::finish()
{
    std::vector<uint8_t> bytes;
    // reserve() maps the block without touching it; pages become resident
    // only as rows are copied in, while each source block is released.
    bytes.reserve(n_rows_ * row_bytes_);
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
