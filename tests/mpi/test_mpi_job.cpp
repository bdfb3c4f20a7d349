// The collective operations of the MPI mode, run under mpirun -np 1, 2 and
// 3: exact sums carry across the 64-bit words and give every rank the same
// bits, a failure on any rank reaches every rank with its rank and cause,
// and gathers keep rank (marker) order.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mpi_job.h"
#include "mpi_test_job.h"
#include "shard_plan.h"

namespace {

using tarnix::Exact128;

unsigned __int128 as_u128(Exact128 e) { return (static_cast<unsigned __int128>(e.hi) << 64) | e.lo; }
Exact128 from_i128(__int128 v)
{
    const unsigned __int128 u = static_cast<unsigned __int128>(v);
    Exact128 e;
    e.lo = static_cast<uint64_t>(u);
    e.hi = static_cast<uint64_t>(u >> 64);
    return e;
}

// Rank r's contribution to slot s: values that carry out of the low word,
// negative ones that borrow, and ones large enough to wrap modulo 2^128.
__int128 contribution(int r, int s)
{
    const __int128 big = static_cast<__int128>(1) << 126;
    switch (s % 4) {
    case 0: return static_cast<__int128>(UINT64_MAX) - r;           // carries into the high word
    case 1: return -static_cast<__int128>(r * 1000 + s) * 7919;      // negative partials
    case 2: return (r % 2 ? -big : big) + r;                         // cancels, or wraps for odd sizes
    default: return static_cast<__int128>(r + 1) << (s % 100);
    }
}

TEST(MpiJob, ExactSumsAreTheIntegerSumOnEveryRank)
{
    const tarnix::MpiJob &job = test_job();
    const int n = 40;
    std::vector<Exact128> values(n);
    for (int s = 0; s < n; s++) values[s] = from_i128(contribution(job.rank(), s));
    ASSERT_TRUE(job.sum_exact(values.data(), values.size()).ok());
    for (int s = 0; s < n; s++) {
        unsigned __int128 want = 0;
        for (int r = 0; r < job.size(); r++) want += static_cast<unsigned __int128>(contribution(r, s));
        EXPECT_TRUE(as_u128(values[s]) == want) << "slot " << s;
    }
    // Every rank holds the same bits: rank 0's copy, broadcast, compares equal.
    std::vector<double> words;
    for (const Exact128 &e : values) {
        words.push_back(static_cast<double>(e.lo >> 32));
        words.push_back(static_cast<double>(e.lo & 0xffffffffu));
        words.push_back(static_cast<double>(e.hi >> 32));
        words.push_back(static_cast<double>(e.hi & 0xffffffffu));
    }
    std::vector<double> root = words;
    ASSERT_TRUE(job.broadcast(&root).ok());
    EXPECT_EQ(root, words);

    std::vector<int64_t> counts = {job.rank(), 1, -3, int64_t(1) << 40};
    ASSERT_TRUE(job.sum_counts(counts.data(), counts.size()).ok());
    const int64_t n_ranks = job.size();
    EXPECT_EQ(counts, (std::vector<int64_t>{n_ranks * (n_ranks - 1) / 2, n_ranks, -3 * n_ranks,
                                             n_ranks * (int64_t(1) << 40)}));
}

TEST(MpiJob, AgreementNamesTheLowestFailingRankOnEveryRank)
{
    const tarnix::MpiJob &job = test_job();
    const int last = job.size() - 1;
    EXPECT_TRUE(job.agree(tarnix::Status()).ok());

    const tarnix::Status one =
        job.agree(job.rank() == last ? tarnix::Status::error(tarnix::StatusCode::io_error, "x.bed: cannot open")
                                     : tarnix::Status());
    EXPECT_EQ(one.code(), tarnix::StatusCode::io_error);
    EXPECT_EQ(one.message(), "rank " + std::to_string(last) + ": x.bed: cannot open");

    // Every rank fails, each with its own cause: rank 0's is reported and
    // the others counted.
    const tarnix::Status all = job.agree(tarnix::Status::error(
        job.rank() == 0 ? tarnix::StatusCode::out_of_memory : tarnix::StatusCode::invalid_input,
        "cause " + std::to_string(job.rank())));
    EXPECT_EQ(all.code(), tarnix::StatusCode::out_of_memory);
    std::string want = "rank 0: cause 0";
    if (job.size() == 2) want += " (and 1 other rank failed)";
    if (job.size() > 2) want += " (and " + std::to_string(job.size() - 1) + " other ranks failed)";
    EXPECT_EQ(all.message(), want);
}

TEST(MpiJob, GatherConcatenatesInRankOrder)
{
    const tarnix::MpiJob &job = test_job();
    // Rank r sends r values (rank 0 none): empty shares must not shift the
    // others.
    std::vector<double> mine;
    std::vector<int64_t> ids;
    for (int j = 0; j < job.rank(); j++) {
        mine.push_back(job.rank() * 100 + j + 0.5);
        ids.push_back(job.rank() * 100 + j);
    }
    std::vector<double> all;
    std::vector<int64_t> all_ids;
    ASSERT_TRUE(job.gather_to_root(mine, &all).ok());
    ASSERT_TRUE(job.gather_to_root(ids, &all_ids).ok());
    if (!job.is_root()) {
        EXPECT_TRUE(all.empty());
        return;
    }
    std::vector<double> want;
    std::vector<int64_t> want_ids;
    for (int r = 0; r < job.size(); r++)
        for (int j = 0; j < r; j++) {
            want.push_back(r * 100 + j + 0.5);
            want_ids.push_back(r * 100 + j);
        }
    EXPECT_EQ(all, want);
    EXPECT_EQ(all_ids, want_ids);
}

TEST(ShardPlan, RangesTileTheMarkersOnBlockBoundaries)
{
    struct Case {
        size_t markers, block;
        int ranks;
    };
    const std::vector<Case> cases = {{1000, 64, 1}, {1000, 64, 3}, {1000, 64, 7},  {64, 64, 2},
                                     {130, 64, 3},  {5, 1, 5},     {100000, 512, 64}};
    for (const Case &c : cases) {
        size_t next = 0, smallest = SIZE_MAX, largest = 0;
        for (int r = 0; r < c.ranks; r++) {
            const tarnix::MarkerRange range = tarnix::shard_range(c.markers, c.block, c.ranks, r);
            EXPECT_EQ(range.first, next) << c.markers << "/" << c.ranks << " rank " << r;
            if (range.first < c.markers) {
                EXPECT_EQ(range.first % c.block, 0u) << "rank " << r << " starts inside a block";
            }
            next = range.first + range.count;
            smallest = std::min(smallest, range.count);
            largest = std::max(largest, range.count);
        }
        EXPECT_EQ(next, c.markers) << c.markers << " markers over " << c.ranks;
        EXPECT_LE(largest - smallest, c.block) << c.markers << " markers over " << c.ranks;
    }
    EXPECT_TRUE(tarnix::check_shardable(3, 3).ok());
    const tarnix::Status refused = tarnix::check_shardable(3, 4);
    EXPECT_EQ(refused.code(), tarnix::StatusCode::usage);
    EXPECT_NE(refused.message().find("4 processes but the data only 3 markers"), std::string::npos);
}

}  // namespace
