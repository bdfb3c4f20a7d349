// The 2-bit calls of a run of markers as the engine reads them: a block of
// rows at a time. The stored matrix hands out its own rows; views (a
// bootstrap replicate's drawn markers, a cross-validation fold's masked
// genotypes) build one block's rows in the reader's scratch, so that no
// view ever copies the whole matrix.
#ifndef TARNIX_GENO_CALL_ROWS_H
#define TARNIX_GENO_CALL_ROWS_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "genotype_store.h"

namespace tarnix {

class CallRows {
  public:
    virtual ~CallRows() = default;
    virtual size_t n_individuals() const = 0;
    virtual size_t n_markers() const = 0;
    // Bytes per marker row, as in PackedGenotypes.
    size_t row_bytes() const { return PackedGenotypes::bytes_per_row(n_individuals()); }

    // The rows of markers [m0, m1) (m0 < m1 <= n_markers()), row_bytes()
    // apart, in the .bed coding with zero padding bits: a pointer into the
    // stored matrix when the rows are held that way, otherwise rows built in
    // *scratch (resized as needed). Valid until *scratch changes or the
    // source goes away. Safe to call from several threads with distinct
    // scratch buffers.
    virtual const uint8_t *rows(size_t m0, size_t m1, std::vector<uint8_t> *scratch) const = 0;
};

// The matrix itself; `g` must outlive the view.
class StoredCallRows final : public CallRows {
  public:
    explicit StoredCallRows(const PackedGenotypes &g) : g_(g) {}
    size_t n_individuals() const override { return g_.n_individuals(); }
    size_t n_markers() const override { return g_.n_markers(); }
    const uint8_t *rows(size_t m0, size_t, std::vector<uint8_t> *) const override { return g_.row(m0); }

  private:
    const PackedGenotypes &g_;
};

// A bootstrap replicate's markers: row j is row pick[j] of `source`, which
// must outlive the view; every pick[j] < source.n_markers().
class PickedCallRows final : public CallRows {
  public:
    PickedCallRows(const PackedGenotypes &source, std::vector<size_t> pick)
        : source_(source), pick_(std::move(pick))
    {
    }
    size_t n_individuals() const override { return source_.n_individuals(); }
    size_t n_markers() const override { return pick_.size(); }
    const uint8_t *rows(size_t m0, size_t m1, std::vector<uint8_t> *scratch) const override;

  private:
    const PackedGenotypes &source_;
    std::vector<size_t> pick_;
};

}  // namespace tarnix

#endif
