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

    // Calls f(j0, j1) for every block's local markers [j0, j1) on the
    // pool's threads; f must write only what belongs to its markers.
    template <class F>
    void for_each_block(F f)
    {
        pool_->run(n_blocks(), [&](size_t b, int) {
            size_t j0, j1;
            block_range(b, &j0, &j1);
            f(j0, j1);
        });
    }

    // n sums over every participant's markers in one parallel pass:
    // f(j0, j1, part) adds each block's terms to part[0..n) in double, in
    // marker order (part starts at zero); the blocks' parts are then added
    // exactly, so the totals do not depend on threads or shards.
    template <class F>
    Status marker_sums(size_t n, F f, double *totals)
    {
        const size_t nb = n_blocks();
        block_parts_.assign(nb * n, 0.0);
        pool_->run(nb, [&](size_t b, int) {
            size_t j0, j1;
            block_range(b, &j0, &j1);
            f(j0, j1, &block_parts_[b * n]);
        });
        std::vector<ExactSum> s(n);
        bool ok = true;
        for (size_t x = 0; x < nb * n; x++) ok = s[x % n].add(block_parts_[x]) && ok;
        if (!ok) return Status::error(StatusCode::internal, "a marker sum is not finite");
        TARNIX_RETURN_IF_ERROR(combine(s.data(), n));
        for (size_t x = 0; x < n; x++) totals[x] = s[x].value();
        return Status();
    }

  private:
    // The kernel arguments at (Q, P) over this pass's markers.
    EmKernelArgs kernel_args(const double *Q, const double *P) const;

    // Per-individual sums over every participant's markers: kernel(j0, j1,
    // D, ll) adds block [j0, j1)'s `rows` x i_pad terms to D (zeroed) and,
    // when ll is not null, sets the block's log-likelihood. Blocks go to the
    // pool; each worker adds its blocks exactly into its own totals, which
    // are then added over workers and participants: (*acc)[0] holds the
    // totals, acc_ll_[0] the log-likelihood (want_ll).
    template <class F>
    Status individual_sums(size_t rows, bool want_ll, std::vector<std::vector<double>> *blocks,
                           std::vector<std::vector<ExactSum>> *acc, F kernel)
    {
        const size_t width = rows * i_pad_;
        const size_t W = static_cast<size_t>(pool_->workers());
        if (acc->size() != W || (*acc)[0].size() != width) {
            blocks->assign(W, std::vector<double>(width));
            acc->assign(W, std::vector<ExactSum>(width));
        }
        for (size_t w = 0; w < W; w++) {
            for (auto &x : (*acc)[w]) x.clear();
            acc_ll_[w].clear();
            worker_ok_[w] = 1;
        }
        pool_->run(n_blocks(), [&](size_t b, int w) {
            size_t j0, j1;
            block_range(b, &j0, &j1);
            std::vector<double> &D = (*blocks)[w];
            std::fill(D.begin(), D.end(), 0.0);
            double ll = 0.0;
            kernel(j0, j1, D.data(), want_ll ? &ll : nullptr);
            bool ok = true;
            ExactSum *a = (*acc)[w].data();
            for (size_t r = 0; r < rows; r++)
                for (size_t i = 0; i < I_; i++) ok = a[r * i_pad_ + i].add(D[r * i_pad_ + i]) && ok;
            if (want_ll) ok = acc_ll_[w].add(ll) && ok;
            if (!ok) worker_ok_[w] = 0;
        });
        for (size_t w = 0; w < W; w++)
            if (!worker_ok_[w]) return Status::error(StatusCode::internal, "an update produced a non-finite value");
        // Integer sums: any order gives the same totals.
        std::vector<ExactSum> &tot = (*acc)[0];
        for (size_t w = 1; w < W; w++) {
            for (size_t x = 0; x < width; x++) tot[x].add((*acc)[w][x]);
            acc_ll_[0].add(acc_ll_[w]);
        }
        tot.push_back(acc_ll_[0]);
        Status st = combine(tot.data(), tot.size());
        acc_ll_[0] = tot.back();
        tot.pop_back();
        return st;
    }

    size_t n_blocks() const;
    void block_range(size_t b, size_t *j0, size_t *j1) const;  // local markers of block b
    Status combine(ExactSum *v, size_t n);

    const PackedGenotypes &g_;
    size_t m_begin_, m_end_;
    int K_;
    double eps_;
    size_t block_;
    ThreadPool *pool_;
    Combiner *combiner_;
    size_t I_, i_pad_;
    std::vector<uint8_t> skip_;
    std::vector<MarkerKind> kinds_;
    std::vector<int64_t> calls_;
    int64_t n_constant_ = 0;
    double constant_ll_ = 0.0;  // log-likelihood of the held markers, all participants
    // Per worker: a block's per-individual terms and the exact totals (EM
    // numerators; Newton derivatives).
    std::vector<std::vector<double>> block_T_, block_D_;
    std::vector<std::vector<ExactSum>> acc_, acc_D_;
    std::vector<ExactSum> acc_ll_;
    std::vector<char> worker_ok_;
    std::vector<double> scratch_P_;
    std::vector<double> block_parts_;  // marker_sums: n partial sums per block
    std::vector<std::vector<double>> block_PD_;  // Newton P pass: a block's derivatives
};

}  // namespace tarnix

#endif
