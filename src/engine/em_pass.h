// One EM update of (P, Q) over a contiguous marker range of the genotypes,
// spread over a thread pool in fixed marker blocks whose partial sums are
// combined exactly (exact_sum.h): its results are the same bits for every
// thread count, and for every split of the markers into shards whose
// boundaries are multiples of the block size.
#ifndef TARNIX_ENGINE_EM_PASS_H
#define TARNIX_ENGINE_EM_PASS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "em_kernel.h"
#include "exact_sum.h"
#include "marker_blocks.h"
#include "genotype_store.h"
#include "status.h"
#include "thread_pool.h"

namespace tarnix {

// Which allele a marker with a single allele shows. Such markers (and
// markers with no call at all) carry no information on Q: they are left out
// of the updates, their P held at the bound and their constant share added
// to the log-likelihood, so P stays aligned with the input's markers.
enum class MarkerKind : uint8_t { polymorphic = 0, only_first = 1, only_second = 2, no_call = 3 };

class EmPass {
  public:
    // Markers [m_begin, m_end) of `g` (which must outlive the pass), K
    // components, bound eps, reduction blocks of `block` global markers.
    // `combiner` may be null (one process). Counts the markers' kinds and
    // each individual's calls, combined over all participants.
    EmPass(const PackedGenotypes &g, size_t m_begin, size_t m_end, int K, double eps, size_t block,
           ThreadPool *pool, Combiner *combiner);

    // Must be called once before step(); counts calls and classifies markers.
    Status prepare();

    size_t n_individuals() const { return I_; }
    size_t i_pad() const { return i_pad_; }
    size_t n_markers() const { return m_end_ - m_begin_; }  // local markers
    int K() const { return K_; }
    const std::vector<MarkerKind> &kinds() const { return kinds_; }
    // Markers of every participant that are left out (one allele or none).
    int64_t n_constant_markers() const { return n_constant_; }
    // Calls of each individual at the markers used in estimation (all shards).
    const std::vector<int64_t> &calls() const { return calls_; }
    // The fixed P of a left-out marker.
    double held_frequency(MarkerKind kind) const { return kind == MarkerKind::only_second ? 1.0 - eps_ : eps_; }

    // One EM update from (Q, P). Q and Q_new are K x i_pad (component-major,
    // padding entries valid proportions); P and P_new are n_markers() x K.
    // Rows with fixed[i] >= 0 (when `fixed` is not empty) are copied; rows
    // of individuals without calls are kept. When update_p is false P_new is
    // not written. When loglik is not null it receives the log-likelihood of
    // (Q, P) over all participants' markers.
    Status step(const double *Q, const double *P, double *Q_new, double *P_new, bool update_p,
                const std::vector<int> &fixed, double *loglik);

    // One block-relaxation Newton update of Q at fixed P (layouts as in
    // step()): each individual's row moves to the constrained maximiser of
    // the quadratic model of its log-likelihood. Rows kept by step() are
    // kept here too. When loglik is not null it receives the log-likelihood
    // of (Q, P) over all participants' markers.
    Status newton_q(const double *Q, const double *P, double *Q_new, const std::vector<int> &fixed, double *loglik);

    // One block-relaxation Newton update of P at fixed Q: each marker's row
    // moves to the maximiser of its quadratic model within [eps, 1 - eps];
    // held markers get their fixed frequency.
    Status newton_p(const double *Q, const double *P, double *P_new);

    // The log-likelihood of (Q, P) alone (one pass, no update).
    Status loglik(const double *Q, const double *P, double *ll);

    // The block runner of this pass's markers (for_each_block, marker_sums).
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
    // The kernel arguments at (Q, P) over this pass's markers.
    EmKernelArgs kernel_args(const double *Q, const double *P) const;

    const PackedGenotypes &g_;
    size_t m_begin_, m_end_;
    int K_;
    double eps_;
    ThreadPool *pool_;
    MarkerBlocks blocks_;
    size_t I_, i_pad_;
    std::vector<uint8_t> skip_;
    std::vector<MarkerKind> kinds_;
    std::vector<int64_t> calls_;
    int64_t n_constant_ = 0;
    double constant_ll_ = 0.0;  // log-likelihood of the held markers, all participants
    IndividualSums em_sums_, newton_sums_;  // EM numerators; Newton derivatives
    std::vector<double> scratch_P_;
    std::vector<std::vector<double>> block_PD_;  // Newton P pass: a block's derivatives
};

}  // namespace tarnix

#endif
