// The genotype-likelihood store: what the GL readers (Beagle, VCF PL/GL)
// fill and the GL kernels read, beside the 2-bit store of hard calls.
//
// Each individual-site holds its triple (l0, l1, l2) for A1/A1, A1/A2, A2/A2
// in one 32-bit word as the mixture weights w = (l0, 2 l1, l2) / max(l0,
// 2 l1, l2), so that the triple's likelihood at frequency h is
//   w0 (1-h)^2 + w1 h (1-h) + w2 h^2
//     = (l0 (1-h)^2 + 2 l1 h (1-h) + l2 h^2) / max(l0, 2 l1, l2)
// (the scale constant of a triple; an indicator triple then gives exactly
// the genotype model's term, which leaves out ln 2 for a heterozygote). The
// weights are kept on a log scale relative to the largest:
//   bits 0-1    which weight is the largest (0, 1 or 2); that one is 1
//   bits 2-16   code c of the lower-numbered other genotype
//   bits 17-31  code c of the higher-numbered other genotype
// where a code c < kGlZeroCode stands for exp(-c * kGlLogStep) and
// kGlZeroCode for zero. The step is 48 / 32766, so every stored value is
// within a factor exp(kGlLogStep / 2) (0.073 %) of the given one and values
// below exp(-48) times the largest are zero. A triple's contribution
// ln(l0 (1-h)^2 + 2 l1 h (1-h) + l2 h^2) is then off by at most 0.00073
// (the tail below exp(-48) is far under that for h in [1e-5, 1 - 1e-5]);
// a linear 16-bit code of the normalised values would be more precise where
// the mixture is large but is off by units of ln where a near-zero value
// dominates it (gl_store tests measure both). Indicator triples (hard calls)
// and flat triples are stored exactly; the all-zero word is the flat triple
// (l0 = l1 = l2, which the kernels skip: it costs nothing).
#ifndef TARNIX_GL_STORE_H
#define TARNIX_GL_STORE_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "genotype_store.h"

namespace tarnix {

constexpr unsigned kGlCodeBits = 15;
constexpr uint32_t kGlZeroCode = (1u << kGlCodeBits) - 1;  // stands for zero
constexpr double kGlLogRange = 48.0;
constexpr double kGlLogStep = kGlLogRange / (kGlZeroCode - 1);
constexpr uint32_t kGlFlat = 0;  // l0 = l1 = l2, weights (1, 2, 1) / 2

// One triple's word. l0, l1, l2 must be finite, non-negative and not all
// zero (std::invalid_argument otherwise).
uint32_t encode_gl(double l0, double l1, double l2);
// The word's mixture weights (w0, w1, w2), the largest 1.
void decode_gl(uint32_t word, double out[3]);
// A code's value exp(-c * kGlLogStep), zero for kGlZeroCode: a table of
// 2^15 doubles (the kernels' lookup).
const double *gl_code_values();
inline bool gl_is_flat(uint32_t word) { return word == kGlFlat; }

// n_markers rows of n_individuals words, marker-major.
class PackedLikelihoods {
  public:
    PackedLikelihoods() = default;
    // Every entry flat.
    PackedLikelihoods(size_t n_individuals, size_t n_markers)
        : n_individuals_(n_individuals), n_markers_(n_markers), words_(n_individuals * n_markers, kGlFlat)
    {
    }
    // Adopts `words` (n_markers rows of n_individuals words); throws
    // std::invalid_argument on a size mismatch.
    PackedLikelihoods(size_t n_individuals, size_t n_markers, std::vector<uint32_t> words)
        : n_individuals_(n_individuals), n_markers_(n_markers), words_(std::move(words))
    {
        if (words_.size() != n_individuals * n_markers)
            throw std::invalid_argument("PackedLikelihoods: size does not match the dimensions");
    }
    size_t n_individuals() const { return n_individuals_; }
    size_t n_markers() const { return n_markers_; }
    const uint32_t *row(size_t marker) const { return words_.data() + marker * n_individuals_; }
    uint32_t *row(size_t marker) { return words_.data() + marker * n_individuals_; }
    uint32_t word(size_t marker, size_t individual) const { return row(marker)[individual]; }
    const std::vector<uint32_t> &words() const { return words_; }
    static constexpr size_t bytes_per_entry() { return sizeof(uint32_t); }

    bool operator==(const PackedLikelihoods &o) const
    {
        return n_individuals_ == o.n_individuals_ && n_markers_ == o.n_markers_ && words_ == o.words_;
    }

  private:
    size_t n_individuals_ = 0, n_markers_ = 0;
    std::vector<uint32_t> words_;
};

// Everything a GL reader produces: the likelihoods and whose they are.
struct GlStore {
    std::vector<Individual> individuals;
    std::vector<Marker> markers;
    PackedLikelihoods likelihoods;  // markers.size() rows of individuals.size() words

    GlStore() = default;
    // Every entry flat (missing) until set.
    GlStore(std::vector<Individual> inds, std::vector<Marker> marks);
    // With the words given (a reader's rows, adopted).
    GlStore(std::vector<Individual> inds, std::vector<Marker> marks, std::vector<uint32_t> words);

    size_t n_individuals() const { return individuals.size(); }
    size_t n_markers() const { return markers.size(); }

    // Linear likelihoods on any common scale (see encode_gl).
    void set(size_t marker, size_t individual, double l0, double l1, double l2)
    {
        likelihoods.row(marker)[individual] = encode_gl(l0, l1, l2);
    }
    void set_flat(size_t marker, size_t individual) { likelihoods.row(marker)[individual] = kGlFlat; }

    // The triple normalised to sum 1.
    void decode(size_t marker, size_t individual, double out[3]) const;
    // The mixture weights the fit uses (decode_gl).
    void weights(size_t marker, size_t individual, double out[3]) const
    {
        decode_gl(likelihoods.word(marker, individual), out);
    }
    bool is_flat(size_t marker, size_t individual) const
    {
        return gl_is_flat(likelihoods.word(marker, individual));
    }
    const uint32_t *row(size_t marker) const { return likelihoods.row(marker); }

    bool empty() const { return individuals.empty() && markers.empty(); }
    bool operator==(const GlStore &o) const
    {
        return individuals == o.individuals && markers == o.markers && likelihoods == o.likelihoods;
    }
};

// The hard calls of `g` as indicator triples (missing flat): the GL form of
// the genotype model, which it reproduces exactly.
GlStore gl_from_genotypes(const GenotypeStore &g);

}  // namespace tarnix

#endif
