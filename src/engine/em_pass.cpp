/*
 * Computes one EM update of Q and P from packed two-bit genotypes, and the log-likelihood at the
 * point the update started from. A first sweep sorts markers into those with both alleles and
 * those held out, and counts each individual's calls; step() reads these results, so prepare() has
 * to come first. In step() the kernel fills P_new and adds up numerators for Q block by block,
 * then a serial loop turns the combined numerators into rows that sum to 1. The likelihood-only
 * call runs the same path and discards the new point.
 */
#include "em_pass.h"

#include <algorithm>
#include <cmath>

namespace tarnix {

// i_pad_ rounds the individual count up to a multiple of kIndividualPad; with a pad of 8, 10
// individuals would give 16.
EmPass::EmPass(const PackedGenotypes &g, size_t m_begin, size_t m_end, int K, double eps, size_t block,
               ThreadPool *pool, Combiner *combiner)
    : g_(g), m_begin_(m_begin), m_end_(m_end), K_(K), eps_(eps), pool_(pool),
      blocks_(m_begin, m_end > m_begin ? m_end - m_begin : 0, block, pool, combiner), I_(g.n_individuals()),
      i_pad_((g.n_individuals() + kIndividualPad - 1) / kIndividualPad * kIndividualPad)
{
}

Status EmPass::prepare()
{
    const size_t M = n_markers();
    kinds_.assign(M, MarkerKind::polymorphic);
    skip_.assign(M, 0);
    // Per individual: calls at polymorphic markers; then the count of held
    // markers and their calls. Integers, so ExactSums carry them exactly
    // across shards.
    std::vector<ExactSum> calls(I_ + 2);
    int64_t held_calls = 0, n_held = 0;
    std::vector<int64_t> local(I_, 0);
    for (size_t j = 0; j < M; j++) {
        const uint8_t *row = g_.row(m_begin_ + j);
        int64_t n[4] = {0, 0, 0, 0};
        // Four individuals share a byte, lowest bits first: individual 5 sits in byte 1, bits 2
        // and 3.
        for (size_t i = 0; i < I_; i++) n[(row[i >> 2] >> (2 * (i & 3))) & 3]++;
        // Code 2 shows both alleles and code 1 is a missing call, so counts {5, 3, 0, 0} give
        // only_first and {0, 8, 0, 0} give no_call.
        const bool first = n[0] + n[2] > 0, second = n[3] + n[2] > 0;
        MarkerKind kind = first && second ? MarkerKind::polymorphic
                          : second        ? MarkerKind::only_second
                          : first         ? MarkerKind::only_first
                                          : MarkerKind::no_call;
        kinds_[j] = kind;
        if (kind != MarkerKind::polymorphic) {
            skip_[j] = 1;
            n_held++;
            // n[2] is zero here, because a single code 2 would have made the marker polymorphic.
            held_calls += n[0] + n[3];
            continue;
        }
        for (size_t i = 0; i < I_; i++)
            if (((row[i >> 2] >> (2 * (i & 3))) & 3) != 1) local[i]++;
    }
    for (size_t i = 0; i < I_; i++) (void)calls[i].add(static_cast<double>(local[i]));
    (void)calls[I_].add(static_cast<double>(n_held));
    (void)calls[I_ + 1].add(static_cast<double>(held_calls));
    // Totals must be combined before calls_ is filled: an individual without calls in this shard
    // may have some in another, and all shards must agree on which rows move.
    TARNIX_RETURN_IF_ERROR(blocks_.combine(calls.data(), calls.size()));
    calls_.resize(I_);
    for (size_t i = 0; i < I_; i++) calls_[i] = static_cast<int64_t>(calls[i].value());
    n_constant_ = static_cast<int64_t>(calls[I_].value());
    // Every call at a held marker is the held allele twice: 2 ln(1 - eps).
    constant_ll_ = calls[I_ + 1].value() * 2.0 * std::log1p(-eps_);
    return Status();
}

// Genotypes, P and skip all start at this pass's first marker, so the kernel's marker indices are
// local.
EmKernelArgs EmPass::kernel_args(const double *Q, const double *P) const
{
    EmKernelArgs args;
    args.K = K_;
    args.n_individuals = I_;
    args.i_pad = i_pad_;
    args.Q = Q;
    args.genotypes = g_.row(m_begin_);
    args.row_bytes = g_.bytes_per_marker();
    args.P = P;
    args.skip = skip_.data();
    args.eps = eps_;
    return args;
}

Status EmPass::step(const double *Q, const double *P, double *Q_new, double *P_new, bool update_p,
                    const std::vector<int> &fixed, double *loglik)
{
    const size_t K = static_cast<size_t>(K_);
    const EmKernelArgs args = kernel_args(Q, P);
    // The kernel needs somewhere to write P even when the caller wants none, so the output goes to
    // a buffer reused between calls.
    if (!update_p) {
        scratch_P_.resize(n_markers() * K);
        P_new = scratch_P_.data();
    }
    const bool want_ll = loglik != nullptr;
    TARNIX_RETURN_IF_ERROR(blocks_.individual_sums(K, I_, i_pad_, want_ll, &em_sums_,
                                                   [&](size_t j0, size_t j1, int, double *T, double *ll) {
                                                       em_block(args, j0, j1, P_new, T, ll);
                                                   }));
    const IndividualSums &tot = em_sums_;

    // The kernel is told to skip held markers, so their rows are set here.
    if (update_p)
        for (size_t j = 0; j < n_markers(); j++)
            if (skip_[j])
                for (size_t k = 0; k < K; k++) P_new[j * K + k] = held_frequency(kinds_[j]);

    for (size_t i = 0; i < i_pad_; i++) {
        // The i >= I_ test must stay first: calls_ and fixed have no entries for padding.
        const bool keep = i >= I_ || calls_[i] == 0 || (!fixed.empty() && fixed[i] >= 0);
        if (keep) {
            for (size_t k = 0; k < K; k++) Q_new[k * i_pad_ + i] = Q[k * i_pad_ + i];
            continue;
        }
        double s = 0.0;
        for (size_t k = 0; k < K; k++) s += Q[k * i_pad_ + i] * tot.total(k * i_pad_ + i);
        // Written as a negation so that a NaN sum also keeps the old row instead of dividing by
        // it.
        if (!(s > 0.0)) {
            for (size_t k = 0; k < K; k++) Q_new[k * i_pad_ + i] = Q[k * i_pad_ + i];
            continue;
        }
        double s2 = 0.0;
        for (size_t k = 0; k < K; k++) {
            // With Q = (0.5, 0.5) and totals (6, 2), s is 4 and the new row is (0.75, 0.25).
            double q = Q[k * i_pad_ + i] * tot.total(k * i_pad_ + i) / s;
            q = std::min(std::max(q, eps_), 1.0 - eps_);
            Q_new[k * i_pad_ + i] = q;
            s2 += q;
        }
        // Clamping can move the sum off 1. With eps = 0.01, (1, 0, 0) becomes (0.99, 0.01, 0.01),
        // and dividing by 1.01 gives about (0.980, 0.0099, 0.0099), so an entry can end slightly
        // under eps.
        for (size_t k = 0; k < K; k++) Q_new[k * i_pad_ + i] /= s2;
    }
    if (want_ll) *loglik = tot.loglik() + constant_ll_;
    return Status();
}

// A null P_new is fine because step() switches to its scratch buffer when update_p is false.
Status EmPass::loglik(const double *Q, const double *P, double *ll)
{
    std::vector<double> Qs(static_cast<size_t>(K_) * i_pad_);
    static const std::vector<int> none;
    return step(Q, P, Qs.data(), nullptr, false, none, ll);
}

}  // namespace tarnix
