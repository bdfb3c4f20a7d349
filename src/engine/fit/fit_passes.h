// The passes a fit makes over its markers, wired together: the block
// runner, the marker classification, the EM update and the Newton updates,
// all over the same blocks, pool and processes.
#ifndef TARNIX_ENGINE_FIT_PASSES_H
#define TARNIX_ENGINE_FIT_PASSES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "em_update.h"
#include "observations.h"
#include "marker_blocks.h"
#include "marker_classes.h"
#include "newton_update.h"
#include "status.h"
#include "thread_pool.h"

namespace tarnix {

class FitPasses {
  public:
    // Markers [m_begin, m_end) of `obs` (which must outlive the passes), K
    // components, bound eps, reduction blocks of `block` markers. `combiner`
    // may be null (one process).
    FitPasses(const Observations &obs, size_t m_begin, size_t m_end, int K, double eps, size_t block,
              ThreadPool *pool, Combiner *combiner);

    // Must be called once before any update; classifies the markers (with
    // `p_fixed`, every marker with an observation is used).
    Status prepare(bool p_fixed) { return classify_markers(obs_, m_begin_, eps_, p_fixed, blocks_, &classes_); }

    size_t n_individuals() const { return I_; }
    size_t i_pad() const { return i_pad_; }
    size_t n_markers() const { return blocks_.n_markers(); }  // local markers
    int K() const { return K_; }
    const std::vector<MarkerKind> &kinds() const { return classes_.kinds; }
    // Markers of every process that are left out (one allele or none).
    int64_t n_constant_markers() const { return classes_.n_constant; }
    // Calls of each individual at the markers used in estimation (all processes).
    const std::vector<int64_t> &calls() const { return classes_.calls; }
    double held_frequency(MarkerKind kind) const { return classes_.held_frequency(kind); }

    // EmUpdate::step.
    Status step(const double *Q, const double *P, double *Q_new, double *P_new, bool update_p,
                const std::vector<int> &fixed, double *loglik)
    {
        return em_.step(Q, P, Q_new, P_new, update_p, fixed, loglik);
    }
    // NewtonUpdate::q and NewtonUpdate::p.
    Status newton_q(const double *Q, const double *P, double *Q_new, const std::vector<int> &fixed, double *loglik)
    {
        return newton_.q(Q, P, Q_new, fixed, loglik);
    }
    Status newton_p(const double *Q, const double *P, double *P_new) { return newton_.p(Q, P, P_new); }
    // The passes themselves, for solvers that take their terms row by row.
    NewtonUpdate &newton() { return newton_; }
    EmUpdate &em() { return em_; }
    const MarkerClasses &classes() const { return classes_; }

    // Observations::centred_counts for local markers [j0, j0 + n).
    bool centred_counts(size_t j0, size_t n, size_t stride, double *E, double *freq, uint8_t *called,
                        BlockScratch *scratch) const
    {
        return obs_.centred_counts(m_begin_ + j0, n, stride, E, freq, called, scratch);
    }

    // The log-likelihood of (Q, P) alone (one pass, no update).
    Status loglik(const double *Q, const double *P, double *ll);

    // The block runner of these markers (MarkerBlocks::for_each_block, marker_sums).
    MarkerBlocks &blocks() { return blocks_; }
    template <class F>
    void for_each_block(F f)
    {
        blocks_.for_each_block(f);
    }
    template <class F>
    Status marker_sums(size_t n, F f, double *totals)
    {
        return blocks_.marker_sums(n, f, totals);
    }

  private:
    const Observations &obs_;
    size_t m_begin_;
    int K_;
    double eps_;
    size_t I_, i_pad_;
    MarkerBlocks blocks_;
    MarkerClasses classes_;
    EmUpdate em_;
    NewtonUpdate newton_;
};

}  // namespace tarnix

#endif
