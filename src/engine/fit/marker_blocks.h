// Work over a run of markers in fixed blocks, on a thread pool, with sums
// that do not depend on how the work was spread. Blocks are aligned on the
// markers' indices in the whole data, each block sums its own terms in
// double in marker order, and the block totals are added exactly
// (exact_sum.h), then over the run's processes (a Combiner). So every total
// is the same bits for any thread count and for any split of the markers
// into shards whose boundaries are multiples of the block size.
#ifndef TARNIX_ENGINE_MARKER_BLOCKS_H
#define TARNIX_ENGINE_MARKER_BLOCKS_H

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "exact_sum.h"
#include "observations.h"
#include "status.h"
#include "thread_pool.h"

namespace tarnix {

// The buffers of MarkerBlocks::individual_sums; one per kind of sum, so
// that two kinds of update do not resize each other's buffers. Each worker
// keeps one block's terms in double; the exact totals are shared, each
// stripe of individuals behind its own lock. Integer sums make the order in
// which workers add their blocks irrelevant, so sharing costs no
// determinism, and a worker's memory is 8 bytes per term instead of the
// 24 that private exact totals took (at K = 10 and 500,000 individuals,
// 260 MB a worker instead of 780).
struct IndividualSums {
    std::vector<std::vector<double>> block;  // per worker: one block's terms
    std::vector<ExactSum> acc;               // exact totals, shared by the workers
    std::vector<ExactSum> ll;                // per worker: log-likelihood; [0] the result
    std::vector<char> ok;                    // per worker: every term was finite
    std::unique_ptr<std::mutex[]> locks;     // one per stripe of individuals
    size_t stripes = 0, stripe_width = 0;

    // The total of entry x (row r, individual i at r * i_pad + i).
    double total(size_t x) const { return acc[x].value(); }
    double loglik() const { return ll[0].value(); }
};

// The individuals of one task of MarkerBlocks::individual_sums.
struct IndividualWindow {
    size_t begin = 0, end = 0;  // individuals [begin, end)
    size_t pad = 0;             // the row length of the task's sums, a multiple of kIndividualPad
};

class MarkerBlocks {
  public:
    // Local markers [0, count) are markers first .. first + count - 1 of the
    // whole data, which decide the block boundaries (every `block` markers,
    // block >= 1; 0 is taken as 1). `pool` must outlive this; `combiner`
    // may be null (one process).
    MarkerBlocks(size_t first, size_t count, size_t block, ThreadPool *pool, Combiner *combiner);

    size_t n_markers() const { return count_; }
    size_t n_blocks() const;
    // The local markers [j0, j1) of block b < n_blocks().
    void block_range(size_t b, size_t *j0, size_t *j1) const;
    // The index in the whole data of the block holding local marker j (the
    // same in every process), for a store whose first marker is marker
    // `store_offset` of the whole data.
    size_t global_block(size_t j, size_t store_offset) const { return (store_offset + first_ + j) / block_; }
    int workers() const { return pool_->workers(); }
    ThreadPool &pool() { return *pool_; }
    // Worker w's buffer for presenting blocks; one pass at a time uses it.
    BlockScratch *scratch(int w) { return &scratch_[static_cast<size_t>(w)]; }

    // Replaces each of v[0..n) by its total over every process.
    Status combine(ExactSum *v, size_t n);

    // Calls f(j0, j1, w) for every block on the pool's threads, w being the
    // worker (0..workers()-1); f must write only what belongs to its markers
    // or to worker w.
    template <class F>
    void run(F f)
    {
        pool_->run(n_blocks(), [&](size_t b, int w) {
            size_t j0, j1;
            block_range(b, &j0, &j1);
            f(j0, j1, w);
        });
    }

    // Calls f(j0, j1) for every block on the pool's threads.
    template <class F>
    void for_each_block(F f)
    {
        run([&](size_t j0, size_t j1, int) { f(j0, j1); });
    }

    // Each block's n partial sums, this process only: f(j0, j1, w, part)
    // adds the block's terms to part[0..n) (zero at the start) in double, in
    // marker order. The result holds block b's sums at [b * n, (b + 1) * n),
    // valid until the next call.
    template <class F>
    const std::vector<double> &block_parts(size_t n, F f)
    {
        parts_.assign(n_blocks() * n, 0.0);
        pool_->run(n_blocks(), [&](size_t b, int w) {
            size_t j0, j1;
            block_range(b, &j0, &j1);
            f(j0, j1, w, &parts_[b * n]);
        });
        return parts_;
    }

    // n sums over every process's markers: f(j0, j1, part), or f(j0, j1,
    // w, part) for a kernel that needs worker w's buffers, as for
    // block_parts; the blocks' parts are then added exactly and combined.
    template <class F>
    Status marker_sums(size_t n, F f, double *totals)
    {
        const std::vector<double> &parts = block_parts(n, [&](size_t j0, size_t j1, int w, double *part) {
            if constexpr (std::is_invocable_v<F &, size_t, size_t, int, double *>)
                f(j0, j1, w, part);
            else
                f(j0, j1, part);
        });
        std::vector<ExactSum> s(n);
        bool ok = true;
        for (size_t x = 0; x < parts.size(); x++) ok = s[x % n].add(parts[x]) && ok;
        if (!ok) return Status::error(StatusCode::internal, "a marker sum is not finite");
        TARNIX_RETURN_IF_ERROR(combine(s.data(), n));
        for (size_t x = 0; x < n; x++) totals[x] = s[x].value();
        return Status();
    }

    // Per-individual sums over every process's markers, over blocks of
    // markers and windows of `window` individuals (a multiple of
    // kIndividualPad; 0: every individual in one window). kernel(j0, j1, w,
    // win, D, ll) adds the terms of block [j0, j1) and of individuals
    // [win.begin, win.end) to D (zeroed; `rows` rows of win.pad entries,
    // individual win.begin + i at r * win.pad + i) and, when ll is not null,
    // sets their log-likelihood. A kernel that returns a count n <= rows has
    // written only the first n rows (the others count as zero and cost
    // nothing). Each worker adds its parts exactly into the shared totals,
    // stripe by stripe, which are then added over processes: sums->total
    // and sums->loglik() (want_ll) hold the results. A worker's buffer holds
    // one window, so its memory grows with the window, not with the
    // individuals. Terms of individuals i >= n_individuals are ignored.
    template <class F>
    Status individual_sums(size_t rows, size_t n_individuals, size_t i_pad, size_t window, bool want_ll,
                           IndividualSums *sums, F kernel)
    {
        const size_t pad = window == 0 || window >= i_pad ? i_pad : window;
        const size_t n_windows = pad == 0 ? 1 : std::max<size_t>(1, (n_individuals + pad - 1) / pad);
        const size_t width = rows * i_pad;
        const size_t W = static_cast<size_t>(workers());
        if (sums->block.size() != W || sums->acc.size() != width || sums->block[0].size() != rows * pad) {
            sums->block.assign(W, std::vector<double>(rows * pad));
            sums->acc.assign(width, ExactSum());
            sums->acc.reserve(width + 1);  // the log-likelihood rides along in combine()
            // A few stripes per worker, so that workers adding their blocks
            // at the same time seldom wait for one another.
            sums->stripes = std::max<size_t>(1, std::min(n_individuals, 4 * W));
            sums->stripe_width = (n_individuals + sums->stripes - 1) / std::max<size_t>(1, sums->stripes);
            sums->locks.reset(new std::mutex[sums->stripes]);
        }
        sums->ll.assign(W, ExactSum());
        sums->ok.assign(W, 1);
        for (auto &x : sums->acc) x.clear();
        // A block's windows are neighbouring tasks, so a worker tends to
        // read the same rows again while they are in cache.
        pool_->run(n_blocks() * n_windows, [&](size_t task, int w) {
            size_t j0, j1;
            block_range(task / n_windows, &j0, &j1);
            IndividualWindow win;
            win.begin = task % n_windows * pad;
            win.end = std::min(n_individuals, win.begin + pad);
            win.pad = pad;
            std::vector<double> &D = sums->block[static_cast<size_t>(w)];
            double ll = 0.0;
            size_t used = rows;
            if constexpr (std::is_void_v<decltype(kernel(j0, j1, w, win, D.data(), &ll))>)
                kernel(j0, j1, w, win, D.data(), want_ll ? &ll : nullptr);
            else
                used = std::min(rows, static_cast<size_t>(kernel(j0, j1, w, win, D.data(), want_ll ? &ll : nullptr)));
            bool ok = true;
            ExactSum *a = sums->acc.data();
            const size_t S = sums->stripes;
            // Each worker starts at its own stripe and goes round.
            for (size_t t = 0; t < S; t++) {
                const size_t stripe = (t + static_cast<size_t>(w) * S / W) % S;
                const size_t i0 = std::max(win.begin, stripe * sums->stripe_width);
                const size_t i1 = std::min(win.end, (stripe + 1) * sums->stripe_width);
                if (i0 >= i1) continue;
                std::lock_guard<std::mutex> hold(sums->locks[stripe]);
                for (size_t r = 0; r < used; r++)
                    for (size_t i = i0; i < i1; i++) ok = a[r * i_pad + i].add(D[r * pad + i - win.begin]) && ok;
            }
            // D is all zero between tasks: only the rows written need clearing.
            std::fill(D.begin(), D.begin() + static_cast<std::ptrdiff_t>(used * pad), 0.0);
            if (want_ll) ok = sums->ll[w].add(ll) && ok;
            if (!ok) sums->ok[w] = 0;
        });
        for (size_t w = 0; w < W; w++)
            if (!sums->ok[w]) return Status::error(StatusCode::internal, "an update produced a non-finite value");
        // Integer sums: any order gives the same totals.
        for (size_t w = 1; w < W; w++) sums->ll[0].add(sums->ll[w]);
        std::vector<ExactSum> &tot = sums->acc;
        tot.push_back(sums->ll[0]);
        Status st = combine(tot.data(), tot.size());
        sums->ll[0] = tot.back();
        tot.pop_back();
        return st;
    }

  private:
    size_t first_, count_, block_;
    ThreadPool *pool_;
    Combiner *combiner_;
    std::vector<double> parts_;
    std::vector<BlockScratch> scratch_;
};

}  // namespace tarnix

#endif
