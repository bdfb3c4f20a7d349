/*
 * Finds pairs of individuals whose calls resemble each other more than the fitted point explains,
 * and can give such a pair a component of its own. residual_pairs sums products of standardised
 * residuals over the markers, then ranks the pairs by correlation. move_pair takes one pair and a
 * component c, puts both individuals in c and re-estimates the frequencies of c. Both read counts
 * through for_each_chunk; when the observations have none, the first leaves available false and
 * the second returns an error.
 */
#include "pair_moves.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <Eigen/Dense>

namespace tarnix {

namespace {

// As the sketch's products: single precision within a chunk of markers,
// exact sums across chunks, so the ranking is the same for any split.
using RowFloats = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
// Changing this regroups the single-precision products and so can change the last bits of the
// correlations.
constexpr size_t kChunkMarkers = 64;

// One worker's buffers for a chunk.
struct ChunkBuffers {
    std::vector<double> E, freq;
    std::vector<uint8_t> called;
    RowFloats R, G;
};

// Calls f(a, n, buffers) for the chunks of markers [j0, j1) with their
// centred counts, frequencies and call flags (rows of i_pad); false when
// the observations have no counts.
template <class F>
bool for_each_chunk(FitPasses &pass, size_t j0, size_t j1, int w, ChunkBuffers *k, F f)
{
    const size_t ip = pass.i_pad();
    for (size_t a = j0; a < j1; a += kChunkMarkers) {
        // Markers 0 to 150 come as chunks of 64, 64 and 22.
        const size_t n = std::min(j1, a + kChunkMarkers) - a;
        k->E.resize(n * ip);
        k->freq.resize(n);
        k->called.resize(n * ip);
        // A failure here can follow chunks that f has already handled, so the caller must discard
        // what they wrote.
        if (!pass.centred_counts(a, n, ip, k->E.data(), k->freq.data(), k->called.data(), pass.blocks().scratch(w)))
            return false;
        f(a, n, k);
    }
    return true;
}

}  // namespace

Status residual_pairs(FitPasses &pass, const FitPoint &x, double eps, size_t want, double shared,
                      size_t max_individuals, std::vector<IndividualPair> *pairs, bool *available)
{
    pairs->clear();
    *available = false;
    const size_t I = pass.n_individuals(), ip = pass.i_pad(), K = static_cast<size_t>(pass.K());
    if (I < 3 || I > max_individuals || want == 0) return Status();
    const std::vector<MarkerKind> &kinds = pass.kinds();
    std::vector<ChunkBuffers> work(static_cast<size_t>(pass.blocks().workers()));
    std::atomic<bool> counts{true};
    IndividualSums sums;
    // The lower triangle of R R', one window of every individual.
    TARNIX_RETURN_IF_ERROR(pass.blocks().individual_sums(
        I, I, ip, 0, false, &sums,
        [&](size_t j0, size_t j1, int w, const IndividualWindow &win, double *D, double *) {
            ChunkBuffers &k = work[static_cast<size_t>(w)];
            const bool ok = for_each_chunk(pass, j0, j1, w, &k, [&](size_t a, size_t n, ChunkBuffers *b) {
                // Missing calls and markers that are not polymorphic keep their zeros and so add
                // nothing to any product.
                b->R.setZero(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(I));
                for (size_t j = 0; j < n; j++) {
                    if (kinds[a + j] != MarkerKind::polymorphic) continue;
                    const double *p = x.P.data() + (a + j) * K, *e = b->E.data() + j * ip;
                    const uint8_t *c = b->called.data() + j * ip;
                    // Adding 2f back to the centred count restores the count itself, which is then
                    // centred on the model's 2h instead. A count of 2 with f = 0.25 is stored as
                    // 1.5; with h = 0.5 the residual is (2 - 1) / sqrt(0.5), about 1.41.
                    const double two_f = 2.0 * b->freq[j];
                    for (size_t i = 0; i < I; i++) {
                        if (c[i] == 0) continue;
                        double h = 0.0;
                        for (size_t q = 0; q < K; q++) h += x.Q[q * ip + i] * p[q];
                        // Keeps the square root below away from zero.
                        h = std::min(std::max(h, eps), 1.0 - eps);
                        b->R(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(i)) =
                            static_cast<float>((e[i] + two_f - 2.0 * h) / std::sqrt(2.0 * h * (1.0 - h)));
                    }
                }
                b->G.setZero(static_cast<Eigen::Index>(I), static_cast<Eigen::Index>(I));
                // rankUpdate adds to G, hence the zeroing before it, and fills the lower triangle
                // only, which is the part copied to D.
                b->G.selfadjointView<Eigen::Lower>().rankUpdate(b->R.transpose());
                for (size_t r = 0; r < I; r++)
                    for (size_t i = 0; i <= r; i++)
                        D[r * win.pad + i] += b->G(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(i));
            });
            if (!ok) counts = false;
        }));
    if (!counts) return Status();
    *available = true;
    std::vector<double> diag(I);
    for (size_t i = 0; i < I; i++) diag[i] = sums.total(i * ip + i);
    for (size_t r = 1; r < I; r++) {
        for (size_t i = 0; i < r; i++) {
            // An individual with no usable call has a zero diagonal and would cause a division by
            // zero.
            if (!(diag[r] > 0.0 && diag[i] > 0.0)) continue;
            const double corr = sums.total(r * ip + i) / std::sqrt(diag[r] * diag[i]);
            if (!(corr > 0.0)) continue;
            // Once the list is full, a pair that only ties with the last one is dropped before its
            // overlap is computed, which agrees with the order kept below.
            if (pairs->size() == want && corr <= pairs->back().correlation) continue;
            double overlap = 0.0;
            // Two rows wholly in one component overlap by 1, two rows split evenly over the same
            // two components by 0.5. Pairs at or above shared are passed over as already sharing
            // ancestry.
            for (size_t q = 0; q < K; q++) overlap += x.Q[q * ip + i] * x.Q[q * ip + r];
            if (overlap >= shared) continue;
            // Best first; among equal correlations the pair met first stays ahead.
            IndividualPair p{i, r, corr};
            auto at = std::upper_bound(pairs->begin(), pairs->end(), p,
                                       [](const IndividualPair &u, const IndividualPair &v) {
                                           return u.correlation > v.correlation;
                                       });
            pairs->insert(at, p);
            if (pairs->size() > want) pairs->pop_back();
        }
    }
    return Status();
}

Status move_pair(FitPasses &pass, const FitPoint &x, const IndividualPair &pair, size_t c, double eps,
                 FitPoint *out)
{
    const size_t I = pass.n_individuals(), ip = pass.i_pad(), K = static_cast<size_t>(pass.K());
    if (pair.a >= I || pair.b >= I || pair.a == pair.b || c >= K)
        return Status::error(StatusCode::internal, "a pair move outside the fit's individuals or components");
    *out = x;
    double mass = 0.0;
    // Summed over x.Q, so it holds the pair's old shares in c, not the new ones.
    for (size_t i = 0; i < I; i++) mass += x.Q[c * ip + i];
    // The other K - 1 components get eps each and c the rest, so the row still sums to 1: 0.98 for
    // K = 3 and eps = 0.01.
    for (size_t i : {pair.a, pair.b})
        for (size_t q = 0; q < K; q++)
            out->Q[q * ip + i] = q == c ? 1.0 - static_cast<double>(K - 1) * eps : eps;
    const std::vector<MarkerKind> &kinds = pass.kinds();
    std::vector<ChunkBuffers> work(static_cast<size_t>(pass.blocks().workers()));
    std::atomic<bool> counts{true};
    pass.blocks().run([&](size_t j0, size_t j1, int w) {
        const bool ok = for_each_chunk(pass, j0, j1, w, &work[static_cast<size_t>(w)],
                                       [&](size_t a, size_t n, ChunkBuffers *b) {
                                           for (size_t j = 0; j < n; j++) {
                                               if (kinds[a + j] != MarkerKind::polymorphic) continue;
                                               // The old frequency enters as 2 * mass copies, to
                                               // which the pair's called copies are added. With
                                               // mass 1, an old value of 0.2 and two counts of 2,
                                               // the result is (0.4 + 4) / 6, about 0.73. If
                                               // neither is called, the old value stands, up to
                                               // rounding.
                                               double num = 2.0 * mass * x.P[(a + j) * K + c], den = 2.0 * mass;
                                               for (size_t i : {pair.a, pair.b}) {
                                                   if (b->called[j * ip + i] == 0) continue;
                                                   num += b->E[j * ip + i] + 2.0 * b->freq[j];
                                                   den += 2.0;
                                               }
                                               out->P[(a + j) * K + c] = std::min(std::max(num / den, eps), 1.0 - eps);
                                           }
                                       });
        if (!ok) counts = false;
    });
    // By now out holds the moved Q rows and perhaps some new frequencies, so it must not be used
    // after this error.
    if (!counts) return Status::error(StatusCode::internal, "a pair move over observations without counts");
    return Status();
}

}  // namespace tarnix
