// The block-relaxation Newton updates of Q (at fixed P) and of P (at fixed
// Q) over a run of markers, on the marker-block runner: the same bits for
// every thread count and process split.
#ifndef TARNIX_ENGINE_NEWTON_UPDATE_H
#define TARNIX_ENGINE_NEWTON_UPDATE_H

#include <cstddef>
#include <vector>

#include "observations.h"
#include "kernel_args.h"
#include "marker_blocks.h"
#include "marker_classes.h"
#include "status.h"

namespace tarnix {

class NewtonUpdate {
  public:
    // As EmUpdate's constructor.
    NewtonUpdate(const Observations &obs, size_t m_begin, int K, double eps, size_t i_pad,
                 const MarkerClasses &classes, MarkerBlocks &blocks);

    // Every estimated Q row moves to the constrained maximiser of the
    // quadratic model of its log-likelihood at (Q, P) (layouts as in
    // EmUpdate::step); kept rows are copied. When loglik is not null it
    // receives the log-likelihood of (Q, P) over every process's markers.
    Status q(const double *Q, const double *P, double *Q_new, const std::vector<int> &fixed, double *loglik);

    // The gradient and negative Hessian of every Q row's log-likelihood at
    // (Q, P), read back with q_gradient / q_hessian_row until the next
    // pass; loglik as in q().
    Status q_terms(const double *Q, const double *P, double *loglik);
    // Entry k of row i's gradient.
    double q_gradient(size_t k, size_t i) const { return sums_.total(k * i_pad_ + i); }
    // Row i's negative Hessian, packed upper triangle (tri_size(K) entries),
    // the sampled one when the curvature stride is above 1.
    void q_hessian_row(size_t i, double *h) const;

    // The Q rows' curvature: with stride s > 1 each row's negative Hessian
    // H is taken as D^1/2 C D^1/2, D its exact diagonal and C the
    // correlation matrix of the same sums over the markers of every s-th
    // block (by the block's index in the whole data, so every thread count
    // and shard split samples the same markers). The gradients stay exact,
    // the off-diagonal sums cost s times less, and H stays positive
    // semi-definite. P rows keep their exact Hessians. Sources without
    // reduced curvature (Observations::reduced_curvature) keep s = 1; the
    // default is default_curvature_stride(K). `store_offset`: the index in
    // the whole data of the source's first marker (FitOptions::
    // store_marker_offset), which places the sampled blocks.
    void set_curvature_stride(size_t s, size_t store_offset);

    // The Q rows' sums are formed over windows of this many individuals
    // (rounded up to a multiple of kIndividualPad; 0: all at once), so that
    // a worker's buffer of a block's sums (K(K+3)/2 per individual, K more
    // with the sampled curvature) covers one window, not every individual.
    // Windows split the log-likelihood's double sums (and so its last bits)
    // but no derivative: each individual's sums are the same bits for any
    // window.
    void set_individual_window(size_t window);

    // Every marker's P row moves to the maximiser of its quadratic model
    // within [eps, 1 - eps]; held markers get their fixed frequency.
    Status p(const double *Q, const double *P, double *P_new);

  private:
    // The point with P and skip starting at local marker j0.
    PointArgs args(const double *Q, const double *P, size_t j0) const;
    // The point over one window of individuals, for worker w: Q itself when
    // the window holds every individual, else a copy of its columns.
    PointArgs window_args(const double *Q, const double *P, size_t j0, const IndividualWindow &win, int w);

    const Observations &obs_;
    size_t m_begin_;
    int K_;
    double eps_;
    size_t I_, i_pad_;
    const MarkerClasses &classes_;
    MarkerBlocks &blocks_;
    size_t q_stride_ = 1;  // every q_stride_-th block gives the Q rows' off-diagonal curvature
    size_t store_offset_ = 0;
    size_t window_ = 0;                          // individuals per task of the Q sums; 0: all
    std::vector<std::vector<double>> q_window_;  // per worker: a window's columns of Q
    IndividualSums sums_;                        // Q derivatives
    std::vector<std::vector<double>> block_;     // per worker: a block's P derivatives
};

}  // namespace tarnix

#endif
