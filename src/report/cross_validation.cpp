/*
 * Assigns genotypes to cross-validation folds, hides one fold from a fit and then scores the fit
 * on what was hidden. Membership is a hash of the seed and the whole-data position, so masking and
 * scoring agree without a shared table, provided both get the same seed, fold count and first
 * marker. Hiding is done either by a copy with the fold's entries set to missing, or by a view
 * that keeps a bit mask and overlays it on the source rows block by block. Scoring rereads the
 * unmasked rows, picks out the same entries, and adds their deviances per block before joining the
 * block totals.
 */
#include "cross_validation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "marker_blocks.h"

namespace tarnix {

namespace {
uint64_t mix(uint64_t x)
{
    // splitmix64's finaliser: every input bit moves every output bit.
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// mix(seed ^ constant) of cv_fold, the part that depends on the seed alone.
uint64_t seed_key(uint64_t seed) { return mix(seed ^ 0x6a09e667f3bcc909ULL); }

// `folds` must be positive. Multiplying and shifting replaces a modulo: with folds = 5 and top
// bits 0x80000000, 2147483648 * 5 >> 32 gives fold 2. The top half is below 2^32, so the product
// fits 64 bits and the result stays below `folds`.
int fold_of(uint64_t key, size_t marker, size_t individual, int folds)
{
    const uint64_t h = mix(key + mix(static_cast<uint64_t>(marker) * 0x9e3779b97f4a7c15ULL +
                                     static_cast<uint64_t>(individual)));
    // The top 32 bits scaled to [0, folds): unbiased to 2^-32.
    return static_cast<int>(((h >> 32) * static_cast<uint64_t>(folds)) >> 32);
}

}  // namespace

int cv_fold(uint64_t seed, size_t marker, size_t individual, int folds)
{
    return fold_of(seed_key(seed), marker, individual, folds);
}

FoldMask::FoldMask(size_t M, size_t I, size_t first_marker, uint64_t seed, int folds, int fold, ThreadPool *pool,
                   const std::function<void(size_t, uint8_t *)> &observed)
    : row_bytes_((I + 7) / 8), bits_(M * row_bytes_, 0)
{
    const uint64_t key = seed_key(seed);
    // A task owns whole rows, and rows start on byte boundaries, so two tasks never update the
    // same byte of bits_. For M = 600 there are three tasks, the last covering markers 512 to 599.
    constexpr size_t kMarkersPerTask = 256;
    auto task = [&](size_t t, int) {
        std::vector<uint8_t> flags(I);
        const size_t j1 = std::min(M, (t + 1) * kMarkersPerTask);
        for (size_t j = t * kMarkersPerTask; j < j1; j++) {
            std::fill(flags.begin(), flags.end(), 0);
            // With a pool, this callback can run on several threads at once for different markers,
            // each with its task's own buffer. It gets the local index j, while the hash below
            // takes first_marker + j.
            observed(j, flags.data());
            uint8_t *bits = bits_.data() + j * row_bytes_;
            for (size_t i = 0; i < I; i++)
                if (flags[i] && fold_of(key, first_marker + j, i, folds) == fold)
                    bits[i >> 3] = static_cast<uint8_t>(bits[i >> 3] | (1u << (i & 7)));
        }
    };
    const size_t tasks = (M + kMarkersPerTask - 1) / kMarkersPerTask;
    if (pool != nullptr) {
        pool->run(tasks, task);
    } else {
        for (size_t t = 0; t < tasks; t++) task(t, 0);
    }
}

FoldMaskedRows::FoldMaskedRows(const PackedGenotypes &source, size_t first_marker, uint64_t seed, int folds,
                               int fold, ThreadPool *pool)
    : source_(source),
      mask_(source.n_markers(), source.n_individuals(), first_marker, seed, folds, fold, pool,
            [&source](size_t j, uint8_t *observed) {
                for (size_t i = 0; i < source.n_individuals(); i++) observed[i] = source.get(j, i) != kMissing;
            })
{
}

namespace {

// Each mask byte (eight individuals) spread to the two bits of each of their
// codes: the 16-bit little-endian mask of two code bytes.
struct SpreadTable {
    // Bit k of the index becomes bits 2k and 2k + 1 of the entry: v[0b101] is 0x33, selecting the
    // codes of individuals 0 and 2.
    uint16_t v[256];
    SpreadTable()
    {
        for (unsigned m = 0; m < 256; m++) {
            v[m] = 0;
            for (unsigned k = 0; k < 8; k++)
                if (m & (1u << k)) v[m] = static_cast<uint16_t>(v[m] | (3u << (2 * k)));
        }
    }
};
const SpreadTable kSpread;

}  // namespace

// The result points into *scratch, so it holds only until that buffer is next changed, and
// concurrent callers need one buffer each.
const uint8_t *FoldMaskedRows::rows(size_t m0, size_t m1, std::vector<uint8_t> *scratch) const
{
    // Multiplying by 0x55 repeats the two-bit code in all four slots of a byte; a code of 2 would
    // give 0xAA.
    constexpr uint8_t kMissingByte = kMissing * 0x55;
    const size_t rb = row_bytes();
    scratch->resize((m1 - m0) * rb);
    uint8_t *out = scratch->data();
    for (size_t j = m0; j < m1; j++, out += rb) {
        const uint8_t *row = source_.row(j), *bits = mask_.row(j);
        size_t b = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Eight code bytes at a time from four mask bytes: a fold's view is
        // rebuilt on every pass of its fit, and byte by byte it took a
        // twentieth of a cross-validation's time.
        constexpr uint64_t kMissingWord = kMissingByte * 0x0101010101010101ULL;
        for (; b + 8 <= rb; b += 8) {
            // Four individuals share a code byte but eight share a mask byte, hence the halved
            // offset: b = 8 reads mask bytes 4 to 7, for individuals 32 to 63.
            const uint8_t *mb = bits + b / 2;
            // mb[0] lands in the lowest 16 bits, which are the first two bytes in memory only on a
            // little-endian machine, hence the guard above.
            const uint64_t e = uint64_t(kSpread.v[mb[0]]) | uint64_t(kSpread.v[mb[1]]) << 16 |
                               uint64_t(kSpread.v[mb[2]]) << 32 | uint64_t(kSpread.v[mb[3]]) << 48;
            uint64_t w;
            std::memcpy(&w, row + b, 8);
            w = (w & ~e) | (kMissingWord & e);
            std::memcpy(out + b, &w, 8);
        }
#endif
        // Finishes the bytes short of a full word, or does the whole row where the word loop is
        // not compiled. An odd b takes the entry's high byte: b = 5 uses the upper half of mask
        // byte 2, individuals 20 to 23.
        for (; b < rb; b++) {
            const uint8_t e = static_cast<uint8_t>(kSpread.v[bits[b >> 1]] >> (8 * (b & 1)));
            out[b] = static_cast<uint8_t>((row[b] & ~e) | (kMissingByte & e));
        }
    }
    return scratch->data();
}

PackedGenotypes mask_fold(const PackedGenotypes &rows, size_t first_marker, uint64_t seed, int folds, int fold,
                          int64_t *masked)
{
    PackedGenotypes out = rows;
    int64_t n = 0;
    for (size_t j = 0; j < rows.n_markers(); j++)
        for (size_t i = 0; i < rows.n_individuals(); i++)
            if (rows.get(j, i) != kMissing && cv_fold(seed, first_marker + j, i, folds) == fold) {
                out.set(j, i, kMissing);
                n++;
            }
    *masked = n;
    return out;
}

double genotype_deviance(int g, double mu)
{
    // The fit keeps P and Q inside [eps, 1 - eps], so mu stays inside (0, 2);
    // the clamp only guards against a caller's exact 0 or 2.
    mu = std::clamp(mu, 1e-12, 2.0 - 1e-12);
    // The two guards supply 0 ln 0 = 0, which would otherwise evaluate to NaN. At mu = 1, g = 1
    // costs 0 and g = 0 or 2 costs 2 ln 2, about 1.386.
    double d = 0.0;
    if (g > 0) d += g * std::log(g / mu);
    if (g < 2) d += (2 - g) * std::log((2 - g) / (2.0 - mu));
    return d;
}

FoldDeviance sum_fold_blocks(size_t first_marker, size_t M, size_t block, ThreadPool *pool,
                             const std::function<void(size_t, size_t, BlockScratch *, double *, int64_t *)> &block_error)
{
    FoldDeviance out;
    ThreadPool one(1);
    MarkerBlocks blocks(first_marker, M, block, pool != nullptr ? pool : &one, nullptr);
    // Per block: the error, then the count (exact in double).
    const std::vector<double> &parts = blocks.block_parts(2, [&](size_t j0, size_t j1, int w, double *part) {
        int64_t n = 0;
        block_error(j0, j1, blocks.scratch(w), &part[0], &n);
        part[1] = static_cast<double>(n);
    });
    for (size_t b = 0; b < blocks.n_blocks(); b++) {
        // add() stands before the && so that it still runs for later blocks once `finite` has
        // turned false.
        out.finite = out.deviance.add(parts[2 * b]) && out.finite;
        out.entries += static_cast<int64_t>(parts[2 * b + 1]);
    }
    return out;
}

// Pass the unmasked rows: an entry stored as missing is skipped, so a view with this fold already
// hidden would count nothing. P is indexed by local marker, and only the hash uses the whole-data
// number.
FoldDeviance fold_deviance(const CallRows &rows, size_t first_marker, size_t block, uint64_t seed, int folds,
                           int fold, const std::vector<double> &Q, const std::vector<double> &P, int K,
                           ThreadPool *pool)
{
    const size_t k = static_cast<size_t>(K), I = rows.n_individuals(), rb = rows.row_bytes();
    const uint64_t key = seed_key(seed);
    return sum_fold_blocks(first_marker, rows.n_markers(), block, pool,
                           [&](size_t j0, size_t j1, BlockScratch *scratch, double *error, int64_t *n) {
                               const uint8_t *block_rows = rows.rows(j0, j1, &scratch->bytes);
                               for (size_t j = j0; j < j1; j++) {
                                   const uint8_t *row = block_rows + (j - j0) * rb;
                                   for (size_t i = 0; i < I; i++) {
                                       const uint8_t code = (row[i >> 2] >> (2 * (i & 3))) & 3;
                                       if (code == kMissing || fold_of(key, first_marker + j, i, folds) != fold)
                                           continue;
                                       double h = 0.0;
                                       // h is the predicted A2 frequency, doubled below into a
                                       // dosage: Q = (0.25, 0.75) and P = (0.8, 0.4) give h = 0.5
                                       // and mu = 1.
                                       for (size_t c = 0; c < k; c++) h += Q[i * k + c] * P[j * k + c];
                                       *error += genotype_deviance(second_allele_copies(code), 2.0 * h);
                                       ++*n;
                                   }
                               }
                           });
}

FoldDeviance fold_deviance(const PackedGenotypes &rows, size_t first_marker, size_t block, uint64_t seed, int folds,
                           int fold, const std::vector<double> &Q, const std::vector<double> &P, int K,
                           ThreadPool *pool)
{
    return fold_deviance(StoredCallRows(rows), first_marker, block, seed, folds, fold, Q, P, K, pool);
}

}  // namespace tarnix
