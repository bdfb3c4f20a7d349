/*
 * Serves genotype likelihoods to the fit, one 32-bit word per individual and marker. The kernel
 * calls go through block, which joins the caller's point to the rows of markers m0 to m0 + n. The
 * other methods decode or compare the words themselves, to estimate counts, sort markers into
 * kinds and feed the content digest.
 */
#include "gl_observations.h"

#include <algorithm>
#include <cmath>

#include "gl_store.h"

namespace tarnix {

namespace {

// The words of weights (1, 0, 0) and (0, 0, 1): one allele alone.
const uint32_t kOnlyFirst = encode_gl(1.0, 0.0, 0.0), kOnlySecond = encode_gl(0.0, 0.0, 1.0);

}  // namespace

// Rows are fetched from m0, but P and skip in p must already start at that marker, since the
// kernels then run from 0 to n. One word per individual means i_begin is added directly, while
// row_words stays the full row length. The rows may lie in scratch, so it must outlive the use of
// the result.
GlKernelArgs GlObservations::block(const PointArgs &p, size_t m0, size_t n, BlockScratch *scratch) const
{
    GlKernelArgs a;
    static_cast<PointArgs &>(a) = p;
    a.words = rows_.rows(m0, m0 + n, &scratch->words) + p.i_begin;
    a.row_words = rows_.n_individuals();
    return a;
}

void GlObservations::em(const PointArgs &p, size_t m0, size_t n, double *P_new, double *T, double *loglik,
                        BlockScratch *scratch) const
{
    gl_em_block(block(p, m0, n, scratch), 0, n, P_new, T, loglik);
}

void GlObservations::q_derivatives(const PointArgs &p, size_t m0, size_t n, double *G, double *H, double *loglik,
                                   BlockScratch *scratch) const
{
    gl_q_derivatives(block(p, m0, n, scratch), 0, n, G, H, loglik);
}

void GlObservations::p_derivatives(const PointArgs &p, size_t m0, size_t n, double *G, double *H,
                                   BlockScratch *scratch) const
{
    gl_p_derivatives(block(p, m0, n, scratch), 0, n, G, H);
}

bool GlObservations::centred_counts(size_t m0, size_t n, size_t stride, double *E, double *freq,
                                    uint8_t *called, BlockScratch *scratch) const
{
    const size_t I = rows_.n_individuals();
    const uint32_t *rows = rows_.rows(m0, m0 + n, &scratch->words);
    for (size_t j = 0; j < n; j++) {
        const uint32_t *row = rows + j * I;
        double *e = E + j * stride;
        // The expected second-allele count of each informative entry under
        // Hardy-Weinberg proportions at f, and f the mean of those counts,
        // by EM from 1/2. An indicator entry's count does not depend on f,
        // so hard calls given as likelihoods give the calls' own centred
        // counts, bit for bit, after the first round.
        double f = 0.5, mean = 0.0;
        for (int round = 0; round < 100; round++) {
            // Keeps every prior weight above zero, even when the estimate reaches 0 or 1.
            const double h = std::min(std::max(f, 1e-6), 1.0 - 1e-6);
            const double prior[3] = {(1.0 - h) * (1.0 - h), h * (1.0 - h), h * h};
            double sum = 0.0;
            size_t informative = 0;
            for (size_t i = 0; i < I; i++) {
                // No expected count can be negative, as they lie between 0 and 2, so -1 marks a
                // flat entry unmistakably.
                e[i] = -1.0;
                if (gl_is_flat(row[i])) continue;
                double w[3];
                decode_gl(row[i], w);
                const double a = w[0] * prior[0], b = w[1] * prior[1], c = w[2] * prior[2];
                // For weights (0, 1, 1) at h = 0.5 each prior is 0.25, giving (0.25 + 0.5) / 0.5 =
                // 1.5. For (0, 0, 1) the prior cancels and the count is 2 at any h.
                e[i] = (b + 2.0 * c) / (a + b + c);
                sum += e[i];
                informative++;
            }
            // With no informative entry the mean is 0, so f drops to 0 in the first round and
            // settles in the second.
            mean = informative == 0 ? 0.0 : sum / static_cast<double>(informative);
            const double next = mean / 2.0;
            const bool settled = std::fabs(next - f) < 1e-9;
            // Updated before the break, so freq[j] is exactly half the mean of the counts now in
            // e, and the centring below uses that same mean.
            f = next;
            if (settled) break;
        }
        freq[j] = f;
        centre_counts_row(I, stride, mean, e, called == nullptr ? nullptr : called + j * stride);
    }
    return true;
}

// Adds to calls and held without clearing them, so the caller can total over several blocks. kinds
// is indexed from the block's first marker, calls by individual.
void GlObservations::classify(size_t m0, size_t n, bool p_fixed, MarkerKind *kinds, int64_t *calls, int64_t *held,
                              BlockScratch *scratch) const
{
    const size_t I = rows_.n_individuals();
    const uint32_t *rows = rows_.rows(m0, m0 + n, &scratch->words);
    for (size_t j = 0; j < n; j++) {
        const uint32_t *row = rows + j * I;
        int64_t informative = 0, first = 0, second = 0;
        for (size_t i = 0; i < I; i++) {
            if (row[i] == kGlFlat) continue;
            informative++;
            // Compares whole words: an entry counts as one allele alone only if its encoding is
            // identical to the pure one.
            first += row[i] == kOnlyFirst;
            second += row[i] == kOnlySecond;
        }
        const bool only_first = informative > 0 && first == informative;
        const bool only_second = informative > 0 && second == informative;
        // The order matters. no_call is tested before p_fixed, so fixed frequencies cannot bring
        // an uninformative marker into use, but they do override the one-allele kinds.
        const MarkerKind kind = informative == 0 ? MarkerKind::no_call
                                : p_fixed         ? MarkerKind::polymorphic
                                : only_first      ? MarkerKind::only_first
                                : only_second     ? MarkerKind::only_second
                                                  : MarkerKind::polymorphic;
        kinds[j] = kind;
        if (kind != MarkerKind::polymorphic) {
            // held[0] counts held markers and held[1] their informative entries. A marker with 5
            // informative entries, all kOnlyFirst, adds 1 and 5, and leaves calls alone.
            held[0]++;
            held[1] += informative;
            continue;
        }
        for (size_t i = 0; i < I; i++)
            if (row[i] != kGlFlat) calls[i]++;
    }
}

void GlObservations::add_content(ContentHash *h) const
{
    h->add_string("genotype likelihoods v1");
    constexpr size_t kRun = 1024;
    std::vector<uint32_t> scratch;
    std::vector<uint8_t> bytes;
    const size_t M = rows_.n_markers(), I = rows_.n_individuals();
    // Only one run of markers is expanded at a time, which bounds the memory; 2500 markers make
    // runs of 1024, 1024 and 452.
    for (size_t m0 = 0; m0 < M; m0 += kRun) {
        const size_t m1 = std::min(M, m0 + kRun);
        const uint32_t *w = rows_.rows(m0, m1, &scratch);
        bytes.resize((m1 - m0) * I * 4);
        // Splitting by shifts fixes the byte order on any machine: 0x01020304 is hashed as 04 03
        // 02 01.
        for (size_t x = 0; x < (m1 - m0) * I; x++)
            for (int b = 0; b < 4; b++) bytes[4 * x + b] = static_cast<uint8_t>(w[x] >> (8 * b));
        h->add(bytes.data(), bytes.size());
    }
}

}  // namespace tarnix
