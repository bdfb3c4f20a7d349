/*
 * Runs one Newton update of Q or of P over a range of markers. Observations supplies gradients and
 * negated Hessians block by block, and MarkerBlocks spreads the blocks over its workers. For Q the
 * blocks are summed over markers first and each row then takes a step on the simplex; for P each
 * marker's derivatives are complete within its block, so its box step follows at once.
 */
#include "newton_update.h"

#include <algorithm>

#include "fit_options.h"
#include "newton_kernel.h"  // tri_size
#include "newton_step.h"

namespace tarnix {

NewtonUpdate::NewtonUpdate(const Observations &obs, size_t m_begin, int K, double eps, size_t i_pad,
                           const MarkerClasses &classes, MarkerBlocks &blocks)
    : obs_(obs), m_begin_(m_begin), K_(K), eps_(eps), I_(obs.n_individuals()), i_pad_(i_pad), classes_(classes),
      blocks_(blocks)
{
}

// Moves P and skip to the block's first marker, so the kernels index both from 0; with K = 3 and
// j0 = 100, P moves on by 300 values. Q is per individual and stays put. The observations count
// markers from m_begin_, which callers add separately.
PointArgs NewtonUpdate::args(const double *Q, const double *P, size_t j0) const
{
    PointArgs a;
    a.K = K_;
    a.n_individuals = I_;
    a.i_pad = i_pad_;
    a.Q = Q;
    a.P = P + j0 * static_cast<size_t>(K_);
    a.skip = classes_.skip.data() + j0;
    a.eps = eps_;
    return a;
}

Status NewtonUpdate::q(const double *Q, const double *P, double *Q_new, const std::vector<int> &fixed,
                       double *loglik)
{
    const size_t K = static_cast<size_t>(K_), tri = tri_size(K);
    // Must come first: the row steps below read the gradient and Hessian it sums.
    TARNIX_RETURN_IF_ERROR(q_terms(Q, P, loglik));
    // Each row's step is its own small problem: spread them over the pool
    // in fixed runs of rows (no sum crosses rows, so any split gives the
    // same bits).
    constexpr size_t kRowsPerTask = 64;
    // The task count is rounded up so that a short last run is still covered: i_pad_ = 200 gives 4
    // tasks, the last with rows 192 to 199.
    blocks_.pool().run((i_pad_ + kRowsPerTask - 1) / kRowsPerTask, [&](size_t task, int) {
        double q[kMaxK], g[kMaxK], h[kMaxK * (kMaxK + 1) / 2], out[kMaxK];
        const size_t i1 = std::min(i_pad_, (task + 1) * kRowsPerTask);
        for (size_t i = task * kRowsPerTask; i < i1; i++) {
            for (size_t k = 0; k < K; k++) q[k] = Q[k * i_pad_ + i];
            if (!classes_.keeps_row(i, fixed)) {
                for (size_t k = 0; k < K; k++) g[k] = q_gradient(k, i);
                for (size_t t = 0; t < tri; t++) h[t] = q_hessian(t, i);
                newton_simplex_step(K_, q, g, h, eps_, out);
            } else {
                // A kept row is copied through, so Q_new is filled for all i_pad_ rows.
                std::copy(q, q + K, out);
            }
            for (size_t k = 0; k < K; k++) Q_new[k * i_pad_ + i] = out[k];
        }
    });
    return Status();
}

Status NewtonUpdate::q_terms(const double *Q, const double *P, double *loglik)
{
    const size_t K = static_cast<size_t>(K_), tri = tri_size(K);
    // The sums are laid out as K gradient columns followed by tri Hessian columns, each i_pad_
    // long, which is why H starts at D + K * i_pad_. K = 3 needs 3 + 6 = 9 columns.
    TARNIX_RETURN_IF_ERROR(blocks_.individual_sums(
        K + tri, I_, i_pad_, loglik != nullptr, &sums_, [&](size_t j0, size_t j1, int w, double *D, double *ll) {
            obs_.q_derivatives(args(Q, P, j0), m_begin_ + j0, j1 - j0, D, D + K * i_pad_, ll, blocks_.scratch(w));
        }));
    // The constant is added once, after the blocks are summed, not once per block.
    if (loglik != nullptr) *loglik = sums_.loglik() + classes_.constant_ll;
    return Status();
}

Status NewtonUpdate::p(const double *Q, const double *P, double *P_new)
{
    const size_t K = static_cast<size_t>(K_), tri = tri_size(K);
    const size_t W = static_cast<size_t>(blocks_.workers());
    // Done before the blocks start, since each worker then indexes block_ by its own number and
    // must find its buffer there.
    if (block_.size() != W) block_.assign(W, std::vector<double>());
    blocks_.run([&](size_t j0, size_t j1, int w) {
        std::vector<double> &D = block_[static_cast<size_t>(w)];
        const size_t n = j1 - j0;
        // Buffers only grow, and are reused with old contents. For n = 100 and K = 3 that is 900
        // doubles, with H starting at 300.
        if (D.size() < n * (K + tri)) D.resize(n * (K + tri));
        double *G = D.data(), *H = D.data() + n * K;
        obs_.p_derivatives(args(Q, P, j0), m_begin_ + j0, n, G, H, blocks_.scratch(w));
        for (size_t j = j0; j < j1; j++) {
            double *out = P_new + j * K;
            // Tested before G and H are read, because a skipped marker's slots may hold values
            // from an earlier block.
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
