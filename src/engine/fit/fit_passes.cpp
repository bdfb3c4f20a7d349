/*
 * Wires one block runner and one marker classification into both the EM and Newton updates; a
 * point is scored by an EM pass.
 */
#include "fit_passes.h"

namespace tarnix {

// An m_end at or below m_begin gives zero markers, not a wrapped size_t count.
FitPasses::FitPasses(const Observations &obs, size_t m_begin, size_t m_end, int K, double eps, size_t block,
                     ThreadPool *pool, Combiner *combiner)
    : obs_(obs), m_begin_(m_begin), K_(K), eps_(eps), I_(obs.n_individuals()),
      i_pad_(padded_individuals(obs.n_individuals())),
      blocks_(m_begin, m_end > m_begin ? m_end - m_begin : 0, block, pool, combiner),
      em_(obs, m_begin, K, eps, i_pad_, classes_, blocks_), newton_(obs, m_begin, K, eps, i_pad_, classes_, blocks_)
{
}

Status FitPasses::loglik(const double *Q, const double *P, double *ll)
{
    // Takes the updated Q, dropped on return; P gets no buffer because update_p is false.
    std::vector<double> Qs(static_cast<size_t>(K_) * i_pad_);
    static const std::vector<int> none;
    return em_.step(Q, P, Qs.data(), nullptr, false, none, ll);
}

}  // namespace tarnix
