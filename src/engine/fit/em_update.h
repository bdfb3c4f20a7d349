// One EM update of (P, Q) over a run of markers, on the marker-block runner:
// the same bits for every thread count and process split.
#ifndef TARNIX_ENGINE_EM_UPDATE_H
#define TARNIX_ENGINE_EM_UPDATE_H

#include <cstddef>
#include <vector>

#include "observations.h"
#include "kernel_args.h"
#include "marker_blocks.h"
#include "marker_classes.h"
#include "status.h"

namespace tarnix {

class EmUpdate {
  public:
    // Local markers [0, blocks.n_markers()) are markers m_begin.. of `obs`;
    // `classes` holds their classification. All must outlive this.
    EmUpdate(const Observations &obs, size_t m_begin, int K, double eps, size_t i_pad, const MarkerClasses &classes,
             MarkerBlocks &blocks);

    // One EM update from (Q, P). Q and Q_new are K x i_pad (component-major,
    // padding entries valid proportions); P and P_new are local markers x K.
    // Rows the classes keep (MarkerClasses::keeps_row) are copied. When
    // update_p is false P_new is not written (it may be null). When loglik is
    // not null it receives the log-likelihood of (Q, P) over every process's
    // markers.
    Status step(const double *Q, const double *P, double *Q_new, double *P_new, bool update_p,
                const std::vector<int> &fixed, double *loglik);

    // Numerator k of row i in the last step: the sum the EM kernel's
    // contract gives, which is the gradient of row i's log-likelihood in
    // q_ik at the step's (Q, P).
    double numerator(size_t k, size_t i) const { return sums_.total(k * i_pad_ + i); }

  private:
    const Observations &obs_;
    size_t m_begin_;
    int K_;
    double eps_;
    size_t I_, i_pad_;
    const MarkerClasses &classes_;
    MarkerBlocks &blocks_;
    IndividualSums sums_;            // the Q-update numerators
    std::vector<double> scratch_P_;  // P_new when P is not updated
};

}  // namespace tarnix

#endif
