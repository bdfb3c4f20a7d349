// Pieces shared by the EM sweeps (portable and vectorised): block sizing,
// the labelled individuals' table, and the ordered addition of the
// log-likelihood terms of a finished block.
#ifndef TARNIX_EMBLOCK_H
#define TARNIX_EMBLOCK_H

#include <cstddef>
#include <cstdint>

#include "constants.h"
#include "genotype.h"

// Internal linkage: the portable and the vector translation units each
// compile their own copy with their own instruction set.
namespace {

// Markers per block: the log-likelihood terms of a block are kept (two per
// genotype) until the block is done, so they can be added in marker-major
// order; the block shrinks as I grows to keep that buffer near 1 MB.
constexpr int64_t MAX_BLOCK = 64;
constexpr int64_t TERM_BUDGET = 1 << 20;
constexpr int64_t PREFETCH_AHEAD = 4;  // rows ahead whose codes are requested early

// Markers per block for I individuals: 1 to MAX_BLOCK.
inline int64_t block_size(int64_t I)
{
    const int64_t b = TERM_BUDGET / (int64_t)(2 * sizeof(double) * (size_t)(I > 0 ? I : 1));
    return b < 1 ? 1 : b > MAX_BLOCK ? MAX_BLOCK : b;
}

// The frequency a labelled individual's terms use (and the fallback of an
// estimated copy whose mixture probability is 0).
inline double clamp_freq(double p) { return p < CLAMP_LOW ? CLAMP_LOW : p > CLAMP_HIGH ? CLAMP_HIGH : p; }

// A marker's new frequency in one population from its tallies: A / B, or
// exactly 0.5 when no copy (and no pseudo-count) reached the population.
inline double tally_frequency(double a, double b) { return b == 0.0 ? 0.5 : a / b; }

// A labelled individual's code g at one marker of its population: adds the
// table's whole entries to the tallies a, b and returns its single term,
// given lp = log(clamped p) and lq = log(1 - clamped p). Code 9 adds nothing.
inline double labelled_entry(geno_t g, double lp, double lq, double &a, double &b)
{
    switch (g) {
    case 0: b += 2.0; return 2.0 * lq;
    case 1: a += 1.0; b += 2.0; return lp + lq;
    case 2: a += 2.0; b += 2.0; return 2.0 * lp;
    case 3: b += 1.0; return lq;
    case 4: a += 1.0; b += 1.0; return lp;
    default: return 0.0;
    }
}

// The log-likelihood terms of a finished block, added to L a slice at a
// time while the next block is computed: the additions form one chain that
// must stay in order, and interleaving lets it run beside independent work.
struct PendingTerms {
    const double *t = nullptr;
    size_t pos = 0, end = 0, slice = 0;
    // Takes n terms to add over about `calls` calls of add_slice.
    void start(const double *terms, size_t n, int64_t calls)
    {
        t = terms;
        pos = 0;
        end = n;
        slice = (n + (size_t)calls) / (size_t)(calls > 0 ? calls : 1);
    }
    void add_slice(double &L)
    {
        const size_t stop = end - pos < slice ? end : pos + slice;
        for (; pos < stop; pos++) L += t[pos];
    }
    // Adds the next N terms (fewer at the end): a fixed count the compiler
    // unrolls, for callers that advance in equal steps.
    template <int N>
    void add_fixed(double &L)
    {
        if (end - pos >= (size_t)N) {
#pragma GCC unroll 16
            for (int x = 0; x < N; x++) L += t[pos + (size_t)x];
            pos += (size_t)N;
        } else {
            add_rest(L);
        }
    }
    void add_rest(double &L)
    {
        for (; pos < end; pos++) L += t[pos];
    }
};

}  // namespace

#endif
