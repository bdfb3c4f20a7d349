// The GL words of a run of markers as the engine reads them, a block of rows
// at a time (the GL form of call_rows.h): the stored matrix hands out its
// own rows; views (a bootstrap replicate's drawn markers, a
// cross-validation fold's masked entries) build one block's rows in the
// reader's scratch.
#ifndef TARNIX_GENO_GL_ROWS_H
#define TARNIX_GENO_GL_ROWS_H

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "gl_store.h"

namespace tarnix {

class GlRows {
  public:
    virtual ~GlRows() = default;
    virtual size_t n_individuals() const = 0;
    virtual size_t n_markers() const = 0;
    // The rows of markers [m0, m1), n_individuals() words apart: a pointer
    // into the stored matrix, or rows built in *scratch. Safe to call from
    // several threads with distinct scratch buffers.
    virtual const uint32_t *rows(size_t m0, size_t m1, std::vector<uint32_t> *scratch) const = 0;
};

class StoredGlRows final : public GlRows {
  public:
    explicit StoredGlRows(const PackedLikelihoods &l) : l_(l) {}
    size_t n_individuals() const override { return l_.n_individuals(); }
    size_t n_markers() const override { return l_.n_markers(); }
    const uint32_t *rows(size_t m0, size_t, std::vector<uint32_t> *) const override { return l_.row(m0); }

  private:
    const PackedLikelihoods &l_;
};

// Row j is row pick[j] of `source` (a bootstrap replicate).
class PickedGlRows final : public GlRows {
  public:
    PickedGlRows(const PackedLikelihoods &source, std::vector<size_t> pick) : source_(source), pick_(std::move(pick)) {}
    size_t n_individuals() const override { return source_.n_individuals(); }
    size_t n_markers() const override { return pick_.size(); }
    const uint32_t *rows(size_t m0, size_t m1, std::vector<uint32_t> *scratch) const override
    {
        const size_t I = source_.n_individuals();
        scratch->resize((m1 - m0) * I);
        for (size_t j = m0; j < m1; j++) {
            const uint32_t *r = source_.row(pick_[j]);
            std::copy(r, r + I, scratch->data() + (j - m0) * I);
        }
        return scratch->data();
    }

  private:
    const PackedLikelihoods &source_;
    std::vector<size_t> pick_;
};

}  // namespace tarnix

#endif
