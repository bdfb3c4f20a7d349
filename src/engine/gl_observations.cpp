/*
 * Feeds stored genotype-likelihood rows to the block kernels, sorts markers by whether they can
 * inform a fit, and hashes the stored words. The EM and derivative methods all go through block(),
 * which joins the caller's point to the words of markers m0 to m0 + n - 1. Kernels then count
 * markers from 0, so P, skip and the per-marker outputs are relative to the block.
 */
#include "gl_observations.h"

#include <algorithm>

#include "gl_store.h"

namespace tarnix {

namespace {

// The words of weights (1, 0, 0) and (0, 0, 1): one allele alone.
const uint32_t kOnlyFirst = encode_gl(1.0, 0.0, 0.0), kOnlySecond = encode_gl(0.0, 0.0, 1.0);

}  // namespace

GlKernelArgs GlObservations::block(const PointArgs &p, size_t m0, size_t n, BlockScratch *scratch) const
{
    GlKernelArgs a;
    static_cast<PointArgs &>(a) = p;
    // Rows are fetched for all individuals and then shifted to the first one of the caller's
    // range. The stride below therefore stays the full row length, even when the point covers
    // fewer individuals. Keep scratch alive and unchanged while the result is in use, as the words
    // may lie in it.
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
            // Whole words are compared, so a marker counts as one allele alone only if its weights
            // encode exactly to (1, 0, 0) or (0, 0, 1).
            first += row[i] == kOnlyFirst;
            second += row[i] == kOnlySecond;
        }
        const bool only_first = informative > 0 && first == informative;
        const bool only_second = informative > 0 && second == informative;
        // The order matters: a marker without data is no_call even when P is fixed, while a fixed
        // P keeps single-allele markers as polymorphic. With two flat words and three equal to
        // kOnlyFirst, informative = first = 3 gives only_first, adding 1 to held[0] and 3 to
        // held[1].
        const MarkerKind kind = informative == 0 ? MarkerKind::no_call
                                : p_fixed         ? MarkerKind::polymorphic
                                : only_first      ? MarkerKind::only_first
                                : only_second     ? MarkerKind::only_second
                                                  : MarkerKind::polymorphic;
        kinds[j] = kind;
        if (kind != MarkerKind::polymorphic) {
            held[0]++;
            held[1] += informative;
            continue;
        }
        // This needs a second pass because calls counts only markers that are kept, which is known
        // only after the whole row is read.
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
    for (size_t m0 = 0; m0 < M; m0 += kRun) {
        const size_t m1 = std::min(M, m0 + kRun);
        const uint32_t *w = rows_.rows(m0, m1, &scratch);
        bytes.resize((m1 - m0) * I * 4);
        // Bytes are written lowest first by shifting, so the hashed data does not depend on the
        // machine's byte order: 0x01020304 becomes 04 03 02 01.
        for (size_t x = 0; x < (m1 - m0) * I; x++)
            for (int b = 0; b < 4; b++) bytes[4 * x + b] = static_cast<uint8_t>(w[x] >> (8 * b));
        h->add(bytes.data(), bytes.size());
    }
}

}  // namespace tarnix
