// Collects packed genotype rows one marker at a time when the number of
// markers is known only at the end (a VCF or BCF file), without ever holding
// more than the final block.
#ifndef TARNIX_PACKED_ROW_BUILDER_H
#define TARNIX_PACKED_ROW_BUILDER_H

#include <cstddef>
#include <cstdint>

#include "byte_block.h"
#include "genotype_store.h"

namespace tarnix {

class PackedRowBuilder {
  public:
    // May throw std::bad_alloc.
    explicit PackedRowBuilder(size_t n_individuals);

    // Space for the next row (bytes_per_row(n_individuals) bytes, content
    // unspecified); the row counts once commit_row() is called. The pointer
    // is valid until the next call of next_row(). May throw std::bad_alloc.
    uint8_t *next_row();
    void commit_row();

    size_t n_rows() const { return n_rows_; }

    // Hands the committed rows over as the store's block, without a copy;
    // the builder is spent afterwards.
    PackedGenotypes finish();

  private:
    size_t n_individuals_, row_bytes_;
    size_t n_rows_ = 0;
    // One anonymous mapping that grows by moving pages, never bytes, and
    // becomes the store's block as it is: each genotype is written once
    // and each page touched once.
    ByteBlock rows_;
};

}  // namespace tarnix

#endif
