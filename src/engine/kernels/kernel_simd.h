// What the vector kernels over 2-bit calls share, written once over a vector
// type V and instantiated in one translation unit per instruction set (the
// *_avx2.cpp and *_avx512.cpp files), each compiled with its own flags. Lanes
// run across individuals: Q is component-major, so h for W individuals is a
// chain of K fused multiply-adds on contiguous loads; the 2-bit codes of
// those W individuals (W / 4 bytes) are turned into genotype values by
// lookup tables of one byte (four individuals) each. V::Single holds twice
// W lanes of single precision, and V::store_single(p, x) rounds x's W lanes
// to it: the P rows' Hessian sums are multiplied and added there
// (newton_kernel_simd.h).
#ifndef TARNIX_ENGINE_KERNEL_SIMD_H
#define TARNIX_ENGINE_KERNEL_SIMD_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarnix {
namespace simd_detail {

// For each byte of four 2-bit codes, the four individuals' copies of A2
// (g) and of A1 (2 - g); both zero for a missing genotype, so a missing one
// adds nothing to any tally and needs no branch.
struct CodeTables {
    alignas(64) double g[256][4];
    alignas(64) double c[256][4];
    CodeTables()
    {
        static constexpr double gv[4] = {0.0, 0.0, 1.0, 2.0}, cv[4] = {2.0, 0.0, 1.0, 0.0};
        for (int b = 0; b < 256; b++)
            for (int t = 0; t < 4; t++) {
                g[b][t] = gv[(b >> (2 * t)) & 3];
                c[b][t] = cv[(b >> (2 * t)) & 3];
            }
    }
};

inline const CodeTables &code_tables()
{
    static const CodeTables t;
    return t;
}

// How many genotypes' likelihood factors are multiplied before one
// logarithm: each factor is at least eps^2 = 1e-10, so 16 of them stay far
// above the smallest normal double.
constexpr int kLogBatch = 16;

// The log-likelihood of one marker's chunks: h^g (1-h)^(2-g) of each
// genotype as a product of two factors (1 when missing), kLogBatch chunks
// multiplied before one vector logarithm.
template <class V>
class LogLikelihoodBatch {
  public:
    using R = typename V::reg;
    void add(R g, R cc, R h, R omh)
    {
        const R f1 = V::select_gt(g, half_, h, V::select_gt(cc, three_halves_, omh, one_));
        const R f2 = V::select_gt(g, three_halves_, h, V::select_gt(cc, half_, omh, one_));
        prod_ = V::mul(prod_, V::mul(f1, f2));
        if (++n_ == kLogBatch) {
            acc_ = V::add(acc_, V::log(prod_));
            prod_ = one_;
            n_ = 0;
        }
    }
    // Back to an empty product, for the next marker.
    void reset()
    {
        acc_ = V::zero();
        prod_ = one_;
        n_ = 0;
    }
    // The marker's sum, lanes added in one fixed order.
    double total()
    {
        if (n_ > 0) acc_ = V::add(acc_, V::log(prod_));
        return V::hsum(acc_);
    }

  private:
    const R one_ = V::set1(1.0), half_ = V::set1(0.5), three_halves_ = V::set1(1.5);
    R acc_ = V::zero(), prod_ = V::set1(1.0);
    int n_ = 0;
};

// The genotype values of one chunk of W individuals of a marker row, for
// loops that visit a row's chunks out of order; absent lanes of the last
// chunk are missing.
template <class V>
class ChunkDecoder {
  public:
    using R = typename V::reg;
    explicit ChunkDecoder(size_t I) : full_(I / V::W), tail_bytes_((I - full_ * V::W + 3) / 4)
    {
        for (size_t t = I - full_ * V::W; t < V::W; t++) tail_fill_ |= 1u << (2 * t);
    }
    // Chunks of the row: the last one may be partial.
    size_t chunks() const { return full_ + (tail_bytes_ > 0 ? 1 : 0); }
    void decode(const uint8_t *row, size_t c, R *g, R *cc) const
    {
        constexpr size_t BPC = V::W / 4;
        // Each branch reads into its own variable: with one shared word, the
        // tail's copy of a variable length kept it in memory, and every
        // chunk's narrow store and wide reload of it stalled the load.
        unsigned word;
        if (c < full_) {
            uint16_t bytes = 0;
            static_assert(BPC <= sizeof bytes, "a chunk's codes fit 16 bits");
            std::memcpy(&bytes, row + c * BPC, BPC);
            word = bytes;
        } else {
            unsigned tail = 0;
            std::memcpy(&tail, row + c * BPC, tail_bytes_);
            word = tail | tail_fill_;
        }
        *g = V::lookup(tab_.g, word);
        *cc = V::lookup(tab_.c, word);
    }

  private:
    const CodeTables &tab_ = code_tables();
    size_t full_, tail_bytes_;
    unsigned tail_fill_ = 0;
};

// Calls f(chunk index, genotype values g, 2 - g) for the chunks c0 <= c <
// c1 of W individuals of one marker row; absent lanes of the last chunk are
// missing. The in-order loops keep this form rather than a ChunkDecoder per
// chunk: with the decoder's branch in the loop the plain Newton kernels
// took twice as long at K = 3.
template <class V, class F>
inline void for_each_chunk_in(const uint8_t *row, size_t I, size_t c0, size_t c1, F f)
{
    constexpr size_t W = V::W, BPC = W / 4;
    const size_t full = I / W, rest = I - full * W;
    const CodeTables &tab = code_tables();
    for (size_t c = c0; c < c1 && c < full; c++) {
        unsigned word = 0;
        std::memcpy(&word, row + c * BPC, BPC);
        f(c, V::lookup(tab.g, word), V::lookup(tab.c, word));
    }
    if (rest != 0 && c0 <= full && full < c1) {
        unsigned tail_fill = 0;
        for (size_t t = rest; t < W; t++) tail_fill |= 1u << (2 * t);
        unsigned word = 0;
        std::memcpy(&word, row + full * BPC, (rest + 3) / 4);
        word |= tail_fill;
        f(full, V::lookup(tab.g, word), V::lookup(tab.c, word));
    }
}

// The same over every chunk of the row.
template <class V, class F>
inline void for_each_chunk(const uint8_t *row, size_t I, F f)
{
    for_each_chunk_in<V>(row, I, 0, (I + V::W - 1) / V::W, f);
}

}  // namespace simd_detail
}  // namespace tarnix

#endif
