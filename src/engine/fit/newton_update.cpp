/*
 * Moves Q and P by one constrained Newton step each, from derivative sums of the log-likelihood.
 * For Q, q_terms first adds every marker block's gradient and curvature into sums_; only when that
 * pass has ended does q solve the rows one by one, reading sums_ through q_gradient and
 * q_hessian_row. For P, a marker's sums need no other marker, so p forms and solves a block's
 * markers within one task. The layout of sums_ depends on q_stride_, so the stride must not change
 * between q_terms and the reads that follow it.
 */
#include "newton_update.h"

#include <algorithm>
#include <cmath>

#include "fit_options.h"
#include "newton_kernel.h"  // tri_size
#include "newton_step.h"

namespace tarnix {

NewtonUpdate::NewtonUpdate(const Observations &obs, size_t m_begin, int K, double eps, size_t i_pad,
                           const MarkerClasses &classes, MarkerBlocks &blocks)
    : obs_(obs), m_begin_(m_begin), K_(K), eps_(eps), I_(obs.n_individuals()), i_pad_(i_pad), classes_(classes),
      blocks_(blocks)
{
    set_curvature_stride(static_cast<size_t>(default_curvature_stride(K)), 0);
}

void NewtonUpdate::set_curvature_stride(size_t s, size_t store_offset)
{
    q_stride_ = s < 1 || !obs_.reduced_curvature() ? 1 : s;
    store_offset_ = store_offset;
}

namespace {

// The packed negative Hessian D^1/2 C D^1/2 from its exact diagonal d and
// the sampled packed triangle `sub` (whose diagonal gives C's scaling). A
// component the sample never saw keeps its diagonal entry alone.
void rescale_sampled(int K, const double *d, const double *sub, double *out)
{
    // The loop's t steps over the diagonal entries of the packed triangle, 0, 3, 5 for K = 3. With
    // K = 2, d = (4, 9) and sub = (1, 0.5, 2.25), both scales are 2 and the off-diagonal entry
    // becomes 2 * 2 * 0.5 = 2, between the exact 4 and 9.
    double scale[kMaxK];
    for (int k = 0, t = 0; k < K; t += K - k, k++) scale[k] = sub[t] > 0.0 ? std::sqrt(d[k] / sub[t]) : 0.0;
    for (int k = 0, t = 0; k < K; k++)
        for (int l = k; l < K; l++, t++) out[t] = k == l ? d[k] : scale[k] * scale[l] * sub[t];
}

}  // namespace

PointArgs NewtonUpdate::args(const double *Q, const double *P, size_t j0) const
{
    PointArgs a;
    a.K = K_;
    a.n_individuals = I_;
    a.i_pad = i_pad_;
    a.Q = Q;
    // P and skip are moved to j0, so a kernel counts its markers from 0 in them, while the
    // observations are still addressed by m_begin_ + j0. Q has no marker dimension and stays.
    a.P = P + j0 * static_cast<size_t>(K_);
    a.skip = classes_.skip.data() + j0;
    a.eps = eps_;
    return a;
}

Status NewtonUpdate::q(const double *Q, const double *P, double *Q_new, const std::vector<int> &fixed,
                       double *loglik)
{
    const size_t K = static_cast<size_t>(K_);
    TARNIX_RETURN_IF_ERROR(q_terms(Q, P, loglik));
    // Each row's step is its own small problem: spread them over the pool
    // in fixed runs of rows (no sum crosses rows, so any split gives the
    // same bits).
    constexpr size_t kRowsPerTask = 64;
    // The task count rounds up: 130 rows make 3 tasks, the last with rows 128 and 129. Rows run to
    // i_pad_, not I_, so the padding of Q_new is written too.
    blocks_.pool().run((i_pad_ + kRowsPerTask - 1) / kRowsPerTask, [&](size_t task, int) {
        double q[kMaxK], g[kMaxK], h[kMaxK * (kMaxK + 1) / 2], out[kMaxK];
        const size_t i1 = std::min(i_pad_, (task + 1) * kRowsPerTask);
        for (size_t i = task * kRowsPerTask; i < i1; i++) {
            for (size_t k = 0; k < K; k++) q[k] = Q[k * i_pad_ + i];
            if (!classes_.keeps_row(i, fixed)) {
                for (size_t k = 0; k < K; k++) g[k] = q_gradient(k, i);
                q_hessian_row(i, h);
                // The result can be ignored: when no step can be formed, out holds q and the row
                // stays where it was.
                newton_simplex_step(K_, q, g, h, eps_, out);
            } else {
                std::copy(q, q + K, out);
            }
            for (size_t k = 0; k < K; k++) Q_new[k * i_pad_ + i] = out[k];
        }
    });
    return Status();
}

void NewtonUpdate::set_individual_window(size_t window)
{
    window_ = padded_individuals(window);
}

PointArgs NewtonUpdate::window_args(const double *Q, const double *P, size_t j0, const IndividualWindow &win, int w)
{
    PointArgs a = args(Q, P, j0);
    if (win.begin == 0 && win.pad == i_pad_) return a;
    const size_t K = static_cast<size_t>(K_), n = win.end - win.begin;
    // Kernels step from component to component by i_pad, so a window with a shorter pad needs its
    // columns packed anew. The copy lasts until this worker's next window.
    std::vector<double> &q = q_window_[static_cast<size_t>(w)];
    q.resize(K * win.pad);
    for (size_t k = 0; k < K; k++) {
        const double *from = Q + k * i_pad_ + win.begin;
        double *to = q.data() + k * win.pad;
        std::copy(from, from + n, to);
        // Padding must hold a valid proportion (PointArgs).
        std::fill(to + n, to + win.pad, 1.0 / static_cast<double>(K));
    }
    a.Q = q.data();
    a.n_individuals = n;
    a.i_pad = win.pad;
    a.i_begin = win.begin;
    return a;
}

Status NewtonUpdate::q_terms(const double *Q, const double *P, double *loglik)
{
    const size_t K = static_cast<size_t>(K_), tri = tri_size(K);
    // Sized before the tasks start, so that each worker later touches its own element only.
    q_window_.resize(static_cast<size_t>(blocks_.workers()));
    if (q_stride_ == 1) {
        TARNIX_RETURN_IF_ERROR(blocks_.individual_sums(
            K + tri, I_, i_pad_, window_, loglik != nullptr, &sums_,
            [&](size_t j0, size_t j1, int w, const IndividualWindow &win, double *D, double *ll) {
                obs_.q_derivatives(window_args(Q, P, j0, win, w), m_begin_ + j0, j1 - j0, D, D + K * win.pad, ll,
                                   blocks_.scratch(w));
            }));
    } else {
        // Rows: the gradient, the exact diagonal, the sampled triangle (set
        // by the sampled blocks only, so the others add 2K rows, not K + tri).
        TARNIX_RETURN_IF_ERROR(blocks_.individual_sums(
            2 * K + tri, I_, i_pad_, window_, loglik != nullptr, &sums_,
            [&](size_t j0, size_t j1, int w, const IndividualWindow &win, double *D, double *ll) -> size_t {
                PointArgs a = window_args(Q, P, j0, win, w);
                const size_t pad = win.pad;
                double *diag = D + K * pad;
                // With a stride of 4, blocks 0, 4, 8 and so on of the whole data take the full
                // path below; the others write just the gradient and the diagonal, 6 rows instead
                // of 12 for K = 3.
                if (blocks_.global_block(j0, store_offset_) % q_stride_ != 0) {
                    a.hessian_diagonal = true;
                    obs_.q_derivatives(a, m_begin_ + j0, j1 - j0, D, diag, ll, blocks_.scratch(w));
                    return 2 * K;
                }
                double *sub = diag + K * pad;
                obs_.q_derivatives(a, m_begin_ + j0, j1 - j0, D, sub, ll, blocks_.scratch(w));
                // A sampled block must also add to the exact diagonal, or those rows would lack
                // its markers; its diagonal is copied out of the triangle it has just formed.
                for (size_t k = 0, t = 0; k < K; t += K - k, k++)
                    std::copy(sub + t * pad, sub + (t + 1) * pad, diag + k * pad);
                return 2 * K + tri;
            }));
    }
    if (loglik != nullptr) *loglik = sums_.loglik() + classes_.constant_ll;
    return Status();
}

void NewtonUpdate::q_hessian_row(size_t i, double *h) const
{
    const size_t K = static_cast<size_t>(K_), tri = tri_size(K);
    if (q_stride_ == 1) {
        // Totals are laid out by the full i_pad_, whatever window pad the blocks used.
        for (size_t t = 0; t < tri; t++) h[t] = sums_.total((K + t) * i_pad_ + i);
        return;
    }
    double d[kMaxK], sub[tri_size(kMaxK)];
    for (size_t k = 0; k < K; k++) d[k] = sums_.total((K + k) * i_pad_ + i);
    for (size_t t = 0; t < tri; t++) sub[t] = sums_.total((2 * K + t) * i_pad_ + i);
    rescale_sampled(K_, d, sub, h);
}

Status NewtonUpdate::p(const double *Q, const double *P, double *P_new)
{
    const size_t K = static_cast<size_t>(K_), tri = tri_size(K);
    const size_t W = static_cast<size_t>(blocks_.workers());
    if (block_.size() != W) block_.assign(W, std::vector<double>());
    blocks_.run([&](size_t j0, size_t j1, int w) {
        std::vector<double> &D = block_[static_cast<size_t>(w)];
        const size_t n = j1 - j0;
        // The buffer only grows, so it can hold values of an earlier block.
        if (D.size() < n * (K + tri)) D.resize(n * (K + tri));
        double *G = D.data(), *H = D.data() + n * K;
        obs_.p_derivatives(args(Q, P, j0), m_begin_ + j0, n, G, H, blocks_.scratch(w));
        for (size_t j = j0; j < j1; j++) {
            double *out = P_new + j * K;
            // This test must come before G and H are read, since a source may leave a skipped
            // marker's entries unwritten, as OneCopyCalls::p_derivatives does.
            if (classes_.skip[j]) {
                for (size_t k = 0; k < K; k++) out[k] = classes_.held_frequency(classes_.kinds[j]);
                continue;
            }
            newton_box_step(K_, P + j * K, G + (j - j0) * K, H + (j - j0) * tri, eps_, out);
        }
    });
    return Status();
}

}  // namespace tarnix
