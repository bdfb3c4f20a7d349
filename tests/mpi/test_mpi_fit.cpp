// The fit sharded over the job's processes (each holding a contiguous range
// of markers, combining its partial sums through MpiCombiner) against the
// same fit on one process holding everything: Q, P (gathered in marker
// order), log-likelihood and iteration count must be the same bits, for
// unsupervised, supervised and projection fits, whatever the thread count
// of each process.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fit.h"
#include "mpi_combiner.h"
#include "mpi_test_job.h"
#include "shard_plan.h"
#include "simulate.h"

namespace {

// The simulated set as a store: code by copies of allele "2" (A2), missing
// when either copy is; marker 7 made monomorphic and individual 3 left
// without calls, the two cases the engine holds aside.
tarnix::GenotypeStore simulated_store(int64_t I, int64_t M, int K)
{
    SimSettings s;
    s.individuals = I;
    s.markers = M;
    s.populations = K;
    s.missing = 0.02;
    s.unadmixed = 4;
    s.seed = 11;
    const SimData d = simulate(s);
    tarnix::GenotypeStore store;
    store.individuals.resize(static_cast<size_t>(I));
    store.markers.resize(static_cast<size_t>(M));
    store.genotypes = tarnix::PackedGenotypes(static_cast<size_t>(I), static_cast<size_t>(M));
    for (int64_t i = 0; i < I; i++)
        for (int64_t m = 0; m < M; m++) {
            const char a = d.rows[i][2 * m], b = d.rows[i][2 * m + 1];
            uint8_t code = tarnix::kMissing;
            if (a != '0' && b != '0') {
                const int twos = (a == '2') + (b == '2');
                code = twos == 0 ? tarnix::kHomFirst : twos == 1 ? tarnix::kHet : tarnix::kHomSecond;
            }
            if (m == 7) code = tarnix::kHomSecond;
            if (i == 3) code = tarnix::kMissing;
            store.genotypes.set(static_cast<size_t>(m), static_cast<size_t>(i), code);
        }
    return store;
}

// Rows [first, first + count) of `all` as a store of their own.
tarnix::GenotypeStore slice(const tarnix::GenotypeStore &all, tarnix::MarkerRange r)
{
    tarnix::GenotypeStore s;
    s.individuals = all.individuals;
    s.genotypes = tarnix::PackedGenotypes(all.genotypes.n_individuals(), r.count);
    const size_t row = all.genotypes.bytes_per_marker();
    if (r.count > 0) std::memcpy(s.genotypes.row(0), all.genotypes.row(r.first), r.count * row);
    return s;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(MpiFit, ShardedFitGivesTheSingleProcessBits)
{
    const tarnix::MpiJob &job = test_job();
    const int I = 48, M = 1500, K = 3;
    const tarnix::GenotypeStore all = simulated_store(I, M, K);

    enum Mode { unsupervised, supervised, projection };
    for (Mode mode : {unsupervised, supervised, projection}) {
        SCOPED_TRACE(mode == unsupervised ? "unsupervised" : mode == supervised ? "supervised" : "projection");
        tarnix::FitOptions o = tarnix::default_fit_options();
        o.K = K;
        o.threads = 1;
        o.max_iter = 25;
        o.block_markers = 128;  // 12 blocks: every shard boundary of 1-3 processes cuts between blocks
        tarnix::StartValues start;
        if (mode == supervised) {
            o.fixed_component.assign(I, -1);
            for (int i = 0; i < 4 * K; i++) o.fixed_component[i] = i / 4;
        }
        if (mode == projection) {
            o.fix_p = true;
            start.P.resize(static_cast<size_t>(M) * K);
            for (size_t x = 0; x < start.P.size(); x++) start.P[x] = 0.1 + 0.8 * ((x * 7919) % 1000) / 1000.0;
            start.Q.assign(static_cast<size_t>(I) * K, 0.2);
            for (int i = 0; i < I; i++) start.Q[static_cast<size_t>(i) * K + i % K] = 0.6;
        }
        tarnix::FitResult whole;
        const tarnix::Status st = tarnix::fit(all, o, mode == projection ? &start : nullptr, &whole, nullptr);
        ASSERT_TRUE(st.ok()) << int(st.code()) << ": " << st.message();

        const tarnix::MarkerRange r = tarnix::shard_range(M, o.block_markers, job.size(), job.rank());
        const tarnix::GenotypeStore mine = slice(all, r);
        tarnix::MpiCombiner combiner(job);
        tarnix::FitOptions so = o;
        so.threads = 1 + job.rank() % 2;  // threads may differ between processes
        so.combiner = &combiner;
        so.store_marker_offset = r.first;
        tarnix::StartValues my_start;
        my_start.Q = start.Q;
        if (mode == projection)
            my_start.P.assign(start.P.begin() + static_cast<std::ptrdiff_t>(r.first * K),
                              start.P.begin() + static_cast<std::ptrdiff_t>((r.first + r.count) * K));
        tarnix::FitResult part;
        const tarnix::Status sst = tarnix::fit(mine, so, mode == projection ? &my_start : nullptr, &part, nullptr);
        ASSERT_TRUE(sst.ok()) << sst.message();
        std::vector<double> P;
        ASSERT_TRUE(job.gather_to_root(part.P, &P).ok());

        EXPECT_TRUE(same_bits(part.Q, whole.Q)) << "rank " << job.rank();
        EXPECT_EQ(part.loglik, whole.loglik);
        EXPECT_EQ(part.iterations, whole.iterations);
        EXPECT_EQ(part.constant_markers, whole.constant_markers);
        EXPECT_EQ(part.individuals_without_calls, whole.individuals_without_calls);
        if (job.is_root()) {
            EXPECT_TRUE(same_bits(P, whole.P));
        }
        EXPECT_GT(combiner.reductions(), 0);
    }
}

}  // namespace
