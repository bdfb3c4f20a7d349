/*
 * Serves hard genotype calls, packed four to a byte, to the fit. The kernel calls go through
 * block, which pairs the caller's point with the packed rows of the markers asked for. Counting
 * and classifying unpack the 2-bit codes one individual at a time, and the digest takes the packed
 * bytes as they are stored.
 */
#include "hard_calls.h"

#include <algorithm>

#include "em_kernel.h"
#include "newton_kernel.h"

namespace tarnix {

// i_begin must be a multiple of 4, as a block can only start on a byte: i_begin = 8 skips 2 bytes.
// row_bytes remains that of the whole row, so stepping to the next marker still works. P and skip
// in p must already start at marker m0.
KernelArgs HardCalls::block(const PointArgs &p, size_t m0, size_t n, BlockScratch *scratch) const
{
    KernelArgs a;
    static_cast<PointArgs &>(a) = p;
    a.genotypes = rows_.rows(m0, m0 + n, &scratch->bytes) + p.i_begin / 4;
    a.row_bytes = rows_.row_bytes();
    return a;
}

void HardCalls::em(const PointArgs &p, size_t m0, size_t n, double *P_new, double *T, double *loglik,
                   BlockScratch *scratch) const
{
    em_block(block(p, m0, n, scratch), 0, n, P_new, T, loglik);
}

void HardCalls::q_derivatives(const PointArgs &p, size_t m0, size_t n, double *G, double *H, double *loglik,
                              BlockScratch *scratch) const
{
    // The qualifier is needed: inside this class the bare name finds the member function and hides
    // the free one.
    tarnix::q_derivatives(block(p, m0, n, scratch), 0, n, G, H, loglik);
}

void HardCalls::p_derivatives(const PointArgs &p, size_t m0, size_t n, double *G, double *H,
                              BlockScratch *scratch) const
{
    tarnix::p_derivatives(block(p, m0, n, scratch), 0, n, G, H);
}

bool HardCalls::centred_counts(size_t m0, size_t n, size_t stride, double *E, double *freq, uint8_t *called,
                                BlockScratch *scratch) const
{
    const size_t I = rows_.n_individuals(), rb = rows_.row_bytes();
    const uint8_t *rows = rows_.rows(m0, m0 + n, &scratch->bytes);
    // Second-allele counts by 2-bit code; a missing call is flagged, never counted.
    const double count[4] = {0.0, -1.0, 1.0, 2.0};
    // Ties the order of the count table to the code values; changing a code without the table
    // stops the build.
    static_assert(kHomFirst == 0 && kMissing == 1 && kHet == 2 && kHomSecond == 3, "the .bed coding");
    for (size_t j = 0; j < n; j++) {
        const uint8_t *row = rows + j * rb;
        double *e = E + j * stride;
        double sum = 0.0;
        size_t n_called = 0;
        for (size_t i = 0; i < I; i++) {
            // Individual 6 sits in byte 1 at bits 4 and 5; code 2 there gives a count of 1.
            const double g = count[(row[i >> 2] >> (2 * (i & 3))) & 3];
            e[i] = g;
            if (g >= 0.0) {
                sum += g;
                n_called++;
            }
        }
        // Calls of 0, 1, 2 and one missing give a mean of 3 / 3 = 1 and a frequency of 0.5. A
        // marker without calls gets 0 for both.
        const double mean = n_called == 0 ? 0.0 : sum / static_cast<double>(n_called);
        freq[j] = mean / 2.0;
        centre_counts_row(I, stride, mean, e, called == nullptr ? nullptr : called + j * stride);
    }
    return true;
}

void HardCalls::classify(size_t m0, size_t n, bool p_fixed, MarkerKind *kinds, int64_t *calls, int64_t *held,
                         BlockScratch *scratch) const
{
    const size_t I = rows_.n_individuals(), rb = rows_.row_bytes();
    const uint8_t *rows = rows_.rows(m0, m0 + n, &scratch->bytes);
    for (size_t j = 0; j < n; j++) {
        const uint8_t *row = rows + j * rb;
        int64_t c[4] = {0, 0, 0, 0};
        // Stops at I, so unused codes at the end of a row's last byte are not counted.
        for (size_t i = 0; i < I; i++) c[(row[i >> 2] >> (2 * (i & 3))) & 3]++;
        // A heterozygote shows both alleles, so a single one makes the marker polymorphic.
        const bool first = c[kHomFirst] + c[kHet] > 0, second = c[kHomSecond] + c[kHet] > 0;
        // With p_fixed one allele is enough for the marker to be used; with no calls at all it is
        // still no_call.
        const MarkerKind kind = (first && second) || (p_fixed && (first || second)) ? MarkerKind::polymorphic
                                : second        ? MarkerKind::only_second
                                : first         ? MarkerKind::only_first
                                                : MarkerKind::no_call;
        kinds[j] = kind;
        if (kind != MarkerKind::polymorphic) {
            held[0]++;
            // Heterozygotes can be left out because a held marker has none, so this is its full
            // number of calls.
            held[1] += c[kHomFirst] + c[kHomSecond];
            continue;
        }
        // Only used markers reach this loop, so calls[i] is the number of calls that inform
        // individual i's row.
        for (size_t i = 0; i < I; i++)
            if (((row[i >> 2] >> (2 * (i & 3))) & 3) != kMissing) calls[i]++;
    }
}

void HardCalls::add_content(ContentHash *h) const
{
    // In runs of markers, so that a view needs one run's scratch at a time;
    // the digest does not depend on how the bytes were split.
    constexpr size_t kRun = 4096;
    std::vector<uint8_t> scratch;
    const size_t M = rows_.n_markers(), rb = rows_.row_bytes();
    for (size_t m0 = 0; m0 < M; m0 += kRun) {
        const size_t m1 = std::min(M, m0 + kRun);
        // Whole rows are hashed as stored, so unused bits in a row's last byte count towards the
        // digest too.
        h->add(rows_.rows(m0, m1, &scratch), (m1 - m0) * rb);
    }
}

}  // namespace tarnix
