// A fit split over marker shards, with their partial sums exchanged through
// the Combiner interface (as a multi-process run would), gives the same
// bits as one fit over all markers.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine_data.h"
#include "exact_sum.h"
#include "fit.h"

using namespace tarnix;

namespace {

// Two participants in threads: each call waits for the other's sums and
// hands both the total.
class PairCombiner {
  public:
    class End : public Combiner {
      public:
        explicit End(PairCombiner *p) : p_(p) {}
        Status combine(ExactSum *v, size_t n) override { return p_->combine(v, n); }

      private:
        PairCombiner *p_;
    };

    Status combine(ExactSum *v, size_t n)
    {
        std::unique_lock<std::mutex> lock(mu_);
        const unsigned round = round_;
        if (arrived_ == 0) {
            acc_.assign(v, v + n);
        } else {
            if (acc_.size() != n) return Status::error(StatusCode::internal, "shards disagree on a reduction");
            for (size_t x = 0; x < n; x++) acc_[x].add(v[x]);
        }
        if (++arrived_ == 2) {
            result_ = acc_;
            arrived_ = 0;
            round_++;
            cv_.notify_all();
        } else {
            cv_.wait(lock, [&] { return round_ != round; });
        }
        std::copy(result_.begin(), result_.end(), v);
        return Status();
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<ExactSum> acc_, result_;
    int arrived_ = 0;
    unsigned round_ = 0;
};

// With the exact curvature (K = 3) and with a sampled one (stride 2 at
// K = 4): a shard's blocks are sampled by their index in the whole data,
// so the second shard, starting at block 3, samples block 4 as the whole
// run does, whether it reads a range of the whole store or holds only its
// own markers (as a process of an MPI job does). The last cases also form
// the Q sums over windows of 32 individuals, the last one making the
// start's sketch by passes over the data instead of the Gram matrix.
TEST(EngineShards, TwoShardsGiveTheWholeRunsBits)
{
    struct Case {
        int K, curvature_stride;
        bool own_store;
        size_t individual_window;
        size_t gram_individuals = 1024;
    };
    SimSettings s;
    s.individuals = 90;
    s.markers = 1300;
    s.populations = 3;
    s.missing = 0.02;
    s.seed = 21;
    const GenotypeStore store = sim_store(s, nullptr);
    // The cut at a multiple of the block size splits no block.
    const size_t cut = 768;
    GenotypeStore tail;
    tail.individuals = store.individuals;
    tail.markers.assign(store.markers.begin() + cut, store.markers.end());
    tail.genotypes = PackedGenotypes(store.genotypes.n_individuals(), store.genotypes.n_markers() - cut);
    std::memcpy(tail.genotypes.row(0), store.genotypes.row(cut),
                tail.genotypes.n_markers() * tail.genotypes.bytes_per_marker());

    for (const Case c : {Case{3, 0, false, 0}, Case{4, 2, false, 0}, Case{4, 2, true, 0}, Case{4, 2, true, 32},
                         Case{4, 2, true, 32, 0}}) {
        SCOPED_TRACE("K=" + std::to_string(c.K) + (c.own_store ? ", own store" : "") +
                     (c.individual_window > 0 ? ", windows" : "") + (c.gram_individuals == 0 ? ", data passes" : ""));
        FitOptions o = default_fit_options();
        o.K = c.K;
        o.curvature_stride = c.curvature_stride;
        o.individual_window = c.individual_window;
        o.sketch_gram_individuals = c.gram_individuals;
        o.threads = 2;
        o.max_iter = 30;
        o.block_markers = 256;
        FitResult whole;
        ASSERT_TRUE(fit(store, o, nullptr, &whole, nullptr).ok());

        PairCombiner pair;
        PairCombiner::End e0(&pair), e1(&pair);
        FitResult part[2];
        Status st[2];
        std::thread t1([&] {
            FitOptions o1 = o;
            o1.threads = 1;
            o1.combiner = &e1;
            if (c.own_store) {
                o1.store_marker_offset = cut;
                st[1] = fit(tail, o1, nullptr, &part[1], nullptr);
            } else {
                o1.marker_begin = cut;
                st[1] = fit(store, o1, nullptr, &part[1], nullptr);
            }
        });
        FitOptions o0 = o;
        o0.threads = 1;
        o0.marker_end = cut;
        o0.combiner = &e0;
        st[0] = fit(store, o0, nullptr, &part[0], nullptr);
        t1.join();
        ASSERT_TRUE(st[0].ok()) << st[0].message();
        ASSERT_TRUE(st[1].ok()) << st[1].message();

        for (const FitResult &r : part) {
            EXPECT_EQ(r.iterations, whole.iterations);
            EXPECT_EQ(std::memcmp(&r.loglik, &whole.loglik, sizeof(double)), 0);
            ASSERT_EQ(r.Q.size(), whole.Q.size());
            EXPECT_EQ(std::memcmp(r.Q.data(), whole.Q.data(), r.Q.size() * sizeof(double)), 0);
        }
        std::vector<double> P = part[0].P;
        P.insert(P.end(), part[1].P.begin(), part[1].P.end());
        ASSERT_EQ(P.size(), whole.P.size());
        EXPECT_EQ(std::memcmp(P.data(), whole.P.data(), P.size() * sizeof(double)), 0);
    }
}

}  // namespace
