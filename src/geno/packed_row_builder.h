// Collects packed genotype rows one marker at a time when the number of
// markers is known only at the end (a VCF or BCF file), without ever holding
// much more than the final block.
#ifndef TARNIX_PACKED_ROW_BUILDER_H
#define TARNIX_PACKED_ROW_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "genotype_store.h"

namespace tarnix {

class PackedRowBuilder {
  public:
    explicit PackedRowBuilder(size_t n_individuals);

    // Space for the next row (bytes_per_row(n_individuals) bytes, content
    // unspecified); the row counts once commit_row() is called. The pointer
    // is valid until the next call of next_row().
    uint8_t *next_row();
    void commit_row();

    size_t n_rows() const { return n_rows_; }

    // Moves the committed rows into one block. Blocks are released while
    // they are copied, so the peak stays near the final size plus one block.
    // May throw std::bad_alloc.
    PackedGenotypes finish();

  private:
    size_t n_individuals_, row_bytes_, rows_per_block_;
    size_t n_rows_ = 0;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

}  // namespace tarnix

#endif
