// EmPass's Newton updates: the same fixed blocks and exact sums as its EM
// update, with derivatives in place of EM tallies.
#include <algorithm>

#include "em_pass.h"
#include "fit_options.h"
#include "newton_kernel.h"
#include "newton_step.h"

namespace tarnix {

Status EmPass::newton_q(const double *Q, const double *P, double *Q_new, const std::vector<int> &fixed,
                        double *loglik)
{
    const size_t K = static_cast<size_t>(K_), tri = tri_size(K);
    const EmKernelArgs args = kernel_args(Q, P);
    TARNIX_RETURN_IF_ERROR(blocks_.individual_sums(K + tri, I_, i_pad_, loglik != nullptr, &newton_sums_,
                                                   [&](size_t j0, size_t j1, int, double *D, double *ll) {
                                                       q_derivatives(args, j0, j1, D, D + K * i_pad_, ll);
                                                   }));
    const IndividualSums &tot = newton_sums_;

    // Each row's step is its own small problem: spread them over the pool
    // in fixed runs of rows (no sum crosses rows, so any split gives the
    // same bits).
    constexpr size_t kRowsPerTask = 64;
    pool_->run((i_pad_ + kRowsPerTask - 1) / kRowsPerTask, [&](size_t task, int) {
        double q[kMaxK], g[kMaxK], h[kMaxK * (kMaxK + 1) / 2], out[kMaxK];
        const size_t i1 = std::min(i_pad_, (task + 1) * kRowsPerTask);
        for (size_t i = task * kRowsPerTask; i < i1; i++) {
            const bool keep = i >= I_ || calls_[i] == 0 || (!fixed.empty() && fixed[i] >= 0);
            for (size_t k = 0; k < K; k++) q[k] = Q[k * i_pad_ + i];
            if (!keep) {
                for (size_t k = 0; k < K; k++) g[k] = tot.total(k * i_pad_ + i);
                for (size_t t = 0; t < tri; t++) h[t] = tot.total((K + t) * i_pad_ + i);
                newton_simplex_step(K_, q, g, h, eps_, out);
            } else {
                std::copy(q, q + K, out);
            }
            for (size_t k = 0; k < K; k++) Q_new[k * i_pad_ + i] = out[k];
        }
    });
    if (loglik != nullptr) *loglik = tot.loglik() + constant_ll_;
    return Status();
}

Status EmPass::newton_p(const double *Q, const double *P, double *P_new)
{
    const size_t K = static_cast<size_t>(K_), tri = tri_size(K);
    const int W = pool_->workers();
    if (block_PD_.size() != static_cast<size_t>(W)) block_PD_.assign(static_cast<size_t>(W), std::vector<double>());
    const EmKernelArgs args = kernel_args(Q, P);
    blocks_.run([&](size_t j0, size_t j1, int w) {
        std::vector<double> &D = block_PD_[w];
        const size_t n = j1 - j0;
        if (D.size() < n * (K + tri)) D.resize(n * (K + tri));
        // The kernel indexes by marker; shift the views so marker j0 lands at 0.
        double *G = D.data(), *H = D.data() + n * K;
        EmKernelArgs a = args;
        a.genotypes = args.genotypes + j0 * args.row_bytes;
        a.P = args.P + j0 * K;
        a.skip = args.skip + j0;
        p_derivatives(a, 0, n, G, H);
        for (size_t j = j0; j < j1; j++) {
            double *out = P_new + j * K;
            if (skip_[j]) {
                for (size_t k = 0; k < K; k++) out[k] = held_frequency(kinds_[j]);
                continue;
            }
            newton_box_step(K_, P + j * K, G + (j - j0) * K, H + (j - j0) * tri, eps_, out);
        }
    });
    return Status();
}

}  // namespace tarnix
