/*
 * Forms the EM and Newton sums for hard calls when some of them carry half weight. Each pass cuts
 * its markers into runs of one kind: diploid runs go to diploid_, the rest through loops that
 * decode and weigh every call with call(). Runs add to the same per-individual sums, but each sets
 * its own log-likelihood, which summed() collects. fit_calls chooses between this source and plain
 * hard calls, and puts the marker flags in the order of the rows.
 */
#include "one_copy_calls.h"

#include <cmath>
#include <utility>

#include "em_kernel.h"      // updated_frequency
#include "newton_kernel.h"  // tri_size

namespace tarnix {

OneCopyCalls::OneCopyCalls(const CallRows &rows, std::vector<uint8_t> marker_one_copy,
                           std::vector<uint8_t> individual_one_copy)
    : rows_(rows), diploid_(rows), marker_(std::move(marker_one_copy)), individual_(std::move(individual_one_copy))
{
}

template <class F>
void OneCopyCalls::runs(size_t m0, size_t n, F f) const
{
    // Flags 0 0 1 1 0 give f(0, 2, false), f(2, 4, true) and f(4, 5, false). The bounds are
    // relative to m0, and n = 0 makes no call.
    for (size_t a = 0; a < n;) {
        const bool one = marker_[m0 + a] != 0;
        size_t b = a + 1;
        while (b < n && (marker_[m0 + b] != 0) == one) b++;
        f(a, b, one);
        a = b;
    }
}

namespace {

PointArgs shifted(const PointArgs &p, size_t a)
{
    PointArgs s = p;
    s.P += a * static_cast<size_t>(p.K);
    if (s.skip != nullptr) s.skip += a;
    return s;
}

}  // namespace

// The weight looks at the individual alone, so this is for flagged markers only: elsewhere it
// would halve a diploid call. When it returns false, g, w and h are unset.
bool OneCopyCalls::call(const PointArgs &p, const uint8_t *row, const double *pj, size_t i, double *g, double *w,
                        double *h) const
{
    const size_t s = p.i_begin + i;  // the individual in the source's rows
    // Four calls share a byte, the first in the lowest bits: individual 6 is in byte 1, shifted by
    // 4. Q is indexed by i, not s, because a window's Q starts at its own first individual.
    const unsigned code = (row[s >> 2] >> (2 * (s & 3))) & 3u;
    if (code == kMissing) return false;
    *g = code == kHomFirst ? 0.0 : code == kHet ? 1.0 : 2.0;
    *w = individual_[s] ? 0.5 : 1.0;
    double sum = 0.0;
    // Nothing is clamped here, yet callers divide by h and 1 - h: the point must have p within
    // [eps, 1 - eps] and q summing to 1, which keeps h in the same range.
    for (size_t k = 0; k < static_cast<size_t>(p.K); k++) sum += p.Q[k * p.i_pad + i] * pj[k];
    *h = sum;
    return true;
}

// Null outputs are left out, which lets em and q_derivatives share the loop. T, G and H are added
// to, never cleared, so the caller must zero them before the first run.
void OneCopyCalls::weighted(const PointArgs &p, size_t m0, size_t n, double *P_new, double *T, double *G, double *H,
                            double *loglik, BlockScratch *scratch) const
{
    const size_t K = static_cast<size_t>(p.K), ip = p.i_pad, rb = rows_.row_bytes();
    const uint8_t *rows = rows_.rows(m0, m0 + n, &scratch->bytes);
    double A[kMaxK], B[kMaxK];
    double ll = 0.0;
    for (size_t j = 0; j < n; j++) {
        if (p.skip != nullptr && p.skip[j]) continue;
        const uint8_t *row = rows + j * rb;
        const double *pj = p.P + j * K;
        for (size_t k = 0; k < K; k++) A[k] = B[k] = 0.0;
        for (size_t i = 0; i < p.n_individuals; i++) {
            double g, w, h;
            if (!call(p, row, pj, i, &g, &w, &h)) continue;
            const double omh = 1.0 - h;
            // For g = 2, h = 0.5 and w = 0.5, a is 2 and b is 0, and the log-likelihood gains ln
            // 0.5; at full weight each would be double.
            const double a = w * g / h, b = w * (2.0 - g) / omh;
            if (loglik != nullptr) ll += w * (g * std::log(h) + (2.0 - g) * std::log(omh));
            for (size_t k = 0; k < K; k++) {
                // The EM term and the gradient in q_k are the same number, as 1 - h is the sum of
                // q_k (1 - p_k) when q sums to 1.
                const double t = a * pj[k] + b * (1.0 - pj[k]);
                if (T != nullptr) T[k * ip + i] += t;
                if (G != nullptr) G[k * ip + i] += t;
                A[k] += p.Q[k * ip + i] * a;
                B[k] += p.Q[k * ip + i] * b;
            }
            if (H != nullptr) {
                // Both weights are non-negative and each multiplies an outer product, so H stays
                // positive semi-definite. The whole triangle is filled; p.hessian_diagonal is not
                // read.
                const double ca = a / h, cb = b / omh;
                for (size_t k = 0, t = 0; k < K; k++)
                    for (size_t l = k; l < K; l++, t++)
                        H[t * ip + i] += ca * pj[k] * pj[l] + cb * (1.0 - pj[k]) * (1.0 - pj[l]);
            }
        }
        if (P_new != nullptr)
            for (size_t k = 0; k < K; k++) P_new[j * K + k] = updated_frequency(pj[k], A[k], B[k], p.eps);
    }
    if (loglik != nullptr) *loglik = ll;
}

template <class OneCopy, class Diploid>
void OneCopyCalls::summed(size_t m0, size_t n, double *loglik, OneCopy one_copy, Diploid diploid) const
{
    // Each run's log-likelihood is set, not added, by its kernel; the
    // runs' parts are summed here in marker order.
    double total = 0.0;
    runs(m0, n, [&](size_t a, size_t b, bool one) {
        double part = 0.0;
        double *ll = loglik != nullptr ? &part : nullptr;
        if (one)
            one_copy(a, b, ll);
        else
            diploid(a, b, ll);
        total += part;
    });
    if (loglik != nullptr) *loglik = total;
}

void OneCopyCalls::em(const PointArgs &p, size_t m0, size_t n, double *P_new, double *T, double *loglik,
                      BlockScratch *scratch) const
{
    const size_t K = static_cast<size_t>(p.K);
    summed(
        m0, n, loglik,
        [&](size_t a, size_t b, double *ll) {
            // P_new has a row per marker and moves with the run; T is per individual and does not.
            weighted(shifted(p, a), m0 + a, b - a, P_new + a * K, T, nullptr, nullptr, ll, scratch);
        },
        [&](size_t a, size_t b, double *ll) {
            diploid_.em(shifted(p, a), m0 + a, b - a, P_new + a * K, T, ll, scratch);
        });
}

void OneCopyCalls::q_derivatives(const PointArgs &p, size_t m0, size_t n, double *G, double *H, double *loglik,
                                 BlockScratch *scratch) const
{
    summed(
        m0, n, loglik,
        [&](size_t a, size_t b, double *ll) {
            weighted(shifted(p, a), m0 + a, b - a, nullptr, nullptr, G, H, ll, scratch);
        },
        [&](size_t a, size_t b, double *ll) {
            diploid_.q_derivatives(shifted(p, a), m0 + a, b - a, G, H, ll, scratch);
        });
}

void OneCopyCalls::p_derivatives(const PointArgs &p, size_t m0, size_t n, double *G, double *H,
                                 BlockScratch *scratch) const
{
    const size_t K = static_cast<size_t>(p.K), tri = tri_size(K), ip = p.i_pad, rb = rows_.row_bytes();
    runs(m0, n, [&](size_t a, size_t b, bool one) {
        if (!one) {
            // Unlike in q_derivatives, G and H are per marker here, so they move with the run.
            diploid_.p_derivatives(shifted(p, a), m0 + a, b - a, G + a * K, H + a * tri, scratch);
            return;
        }
        const uint8_t *rows = rows_.rows(m0 + a, m0 + b, &scratch->bytes);
        for (size_t j = a; j < b; j++) {
            if (p.skip != nullptr && p.skip[j]) continue;
            // The rows were fetched from the run's start, hence j - a, while P, skip, G and H
            // still count from the block's start.
            const uint8_t *row = rows + (j - a) * rb;
            const double *pj = p.P + j * K;
            double *g = G + j * K, *hs = H + j * tri;
            for (size_t k = 0; k < K; k++) g[k] = 0.0;
            for (size_t t = 0; t < tri; t++) hs[t] = 0.0;
            for (size_t i = 0; i < p.n_individuals; i++) {
                double gi, w, h;
                if (!call(p, row, pj, i, &gi, &w, &h)) continue;
                const double omh = 1.0 - h;
                // d1 is the slope of the call's log-likelihood in h and d2 its negated second
                // derivative; h changes with p_k at rate q_k, which gives the products below. For
                // g = 2, w = 0.5, h = 0.5, d1 is 2 and d2 is 4.
                const double d1 = w * (gi / h - (2.0 - gi) / omh), d2 = w * (gi / (h * h) + (2.0 - gi) / (omh * omh));
                for (size_t k = 0, t = 0; k < K; k++) {
                    const double qk = p.Q[k * ip + i];
                    g[k] += qk * d1;
                    for (size_t l = k; l < K; l++, t++) hs[t] += qk * p.Q[l * ip + i] * d2;
                }
            }
        }
    });
}

void OneCopyCalls::classify(size_t m0, size_t n, bool p_fixed, MarkerKind *kinds, int64_t *calls, int64_t *held,
                            BlockScratch *scratch) const
{
    diploid_.classify(m0, n, p_fixed, kinds, calls, held, scratch);
}

void OneCopyCalls::add_content(ContentHash *h) const
{
    diploid_.add_content(h);
    // The flags change the likelihood, so equal call bytes under different flags must not hash
    // alike.
    h->add(marker_.data(), marker_.size());
    h->add(individual_.data(), individual_.size());
}

Status fit_calls(const CallRows &rows, const FitOptions &options, const StartValues *start, FitResult *result,
                 ProgressSink *progress, const FitHooks &hooks, const std::vector<size_t> *picked)
{
    if (options.marker_one_copy.empty()) return fit(HardCalls(rows), options, start, result, progress, hooks);
    // Without picked, every row needs a flag; with it, the loop below checks each picked index
    // instead.
    const size_t need = picked != nullptr ? 0 : rows.n_markers();
    bool fits = options.individual_one_copy.size() == rows.n_individuals() && options.marker_one_copy.size() >= need;
    for (size_t j = 0; fits && picked != nullptr && j < picked->size(); j++)
        fits = (*picked)[j] < options.marker_one_copy.size();
    if (!fits) return Status::error(StatusCode::usage, "the one-copy markers or individuals do not match the data");
    std::vector<uint8_t> markers(rows.n_markers());
    // With picked = {5, 2}, rows 0 and 1 take the flags of store markers 5 and 2.
    for (size_t j = 0; j < markers.size(); j++)
        markers[j] = options.marker_one_copy[picked != nullptr ? (*picked)[j] : j];
    return fit(OneCopyCalls(rows, std::move(markers), options.individual_one_copy), options, start, result, progress,
               hooks);
}

}  // namespace tarnix
