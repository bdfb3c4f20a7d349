#include "packed_row_builder.h"

namespace tarnix {

namespace {
// The first reservation; each growth doubles it. Reserved pages that are
// never written cost address space only.
constexpr size_t kFirstBytes = size_t{16} << 20;
}  // namespace

PackedRowBuilder::PackedRowBuilder(size_t n_individuals)
    : n_individuals_(n_individuals), row_bytes_(PackedGenotypes::bytes_per_row(n_individuals)), rows_(ByteBlock::anonymous(kFirstBytes))
{
}

uint8_t *PackedRowBuilder::next_row()
{
    const size_t need = (n_rows_ + 1) * row_bytes_;
    if (need > rows_.size()) rows_.grow(need > 2 * rows_.size() ? need : 2 * rows_.size());
    return rows_.data() + n_rows_ * row_bytes_;
}

void PackedRowBuilder::commit_row() { n_rows_++; }

PackedGenotypes PackedRowBuilder::finish()
{
    rows_.shrink(n_rows_ * row_bytes_);
    PackedGenotypes g(n_individuals_, n_rows_, std::move(rows_));
    for (size_t j = 0; j < g.n_markers(); j++) g.clear_padding(j);
    rows_ = ByteBlock();
    n_rows_ = 0;
    return g;
}

}  // namespace tarnix
