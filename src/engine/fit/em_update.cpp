/*
 * Runs one EM iteration for admixture proportions Q and allele frequencies P. A single pass over
 * marker blocks lets the kernel write each block's new P and add its share of the Q numerators to
 * sums_. Q is then updated row by row from those totals, so it must follow the pass. sums_ keeps
 * the totals afterwards, which is what numerator() reads.
 */
#include "em_update.h"

#include <algorithm>


namespace tarnix {

EmUpdate::EmUpdate(const Observations &obs, size_t m_begin, int K, double eps, size_t i_pad,
                   const MarkerClasses &classes, MarkerBlocks &blocks)
    : obs_(obs), m_begin_(m_begin), K_(K), eps_(eps), I_(obs.n_individuals()), i_pad_(i_pad), classes_(classes),
      blocks_(blocks)
{
}

Status EmUpdate::step(const double *Q, const double *P, double *Q_new, double *P_new, bool update_p,
                      const std::vector<int> &fixed, double *loglik)
{
    const size_t K = static_cast<size_t>(K_), M = blocks_.n_markers();
    PointArgs args;
    args.K = K_;
    args.n_individuals = I_;
    args.i_pad = i_pad_;
    args.Q = Q;
    args.P = P;
    args.skip = classes_.skip.data();
    args.eps = eps_;
    // The kernel is handed an output for P in either case, so a fixed P sends it to scratch.
    if (!update_p) {
        scratch_P_.resize(M * K);
        P_new = scratch_P_.data();
    }
    const bool want_ll = loglik != nullptr;
    // One window of every individual: EM's new P needs all of a marker's
    // individuals at once, and its sums grow as I K, not I K^2.
    TARNIX_RETURN_IF_ERROR(blocks_.individual_sums(K, I_, i_pad_, 0, want_ll, &sums_,
                                                   [&](size_t j0, size_t j1, int w, const IndividualWindow &,
                                                       double *T, double *ll) {
                                                       // Each block shifts its own copy of the arguments; Q
                                                       // stays whole, while P and skip start at the block's
                                                       // first marker.
                                                       PointArgs b = args;
                                                       b.P += j0 * K;
                                                       b.skip += j0;
                                                       obs_.em(b, m_begin_ + j0, j1 - j0, P_new + j0 * K, T, ll,
                                                               blocks_.scratch(w));
                                                   }));
    if (update_p)
        for (size_t j = 0; j < M; j++)
            if (classes_.skip[j])
                for (size_t k = 0; k < K; k++) P_new[j * K + k] = classes_.held_frequency(classes_.kinds[j]);

    // Padding rows are included, so Q_new's padding is filled too.
    for (size_t i = 0; i < i_pad_; i++) {
        if (classes_.keeps_row(i, fixed)) {
            for (size_t k = 0; k < K; k++) Q_new[k * i_pad_ + i] = Q[k * i_pad_ + i];
            continue;
        }
        double s = 0.0;
        for (size_t k = 0; k < K; k++) s += Q[k * i_pad_ + i] * sums_.total(k * i_pad_ + i);
        // Written negated so that a NaN sum also leaves the row unchanged.
        if (!(s > 0.0)) {
            for (size_t k = 0; k < K; k++) Q_new[k * i_pad_ + i] = Q[k * i_pad_ + i];
            continue;
        }
        double s2 = 0.0;
        for (size_t k = 0; k < K; k++) {
            double q = Q[k * i_pad_ + i] * sums_.total(k * i_pad_ + i) / s;
            q = std::min(std::max(q, eps_), 1.0 - eps_);
            Q_new[k * i_pad_ + i] = q;
            s2 += q;
        }
        // Clamping can break the unit sum: with eps 0.01, (1, 0, 0) becomes (0.99, 0.01, 0.01),
        // and dividing by 1.01 leaves the small entries near 0.0099, just under eps.
        for (size_t k = 0; k < K; k++) Q_new[k * i_pad_ + i] /= s2;
    }
    if (want_ll) *loglik = sums_.loglik() + classes_.constant_ll;
    return Status();
}

}  // namespace tarnix
