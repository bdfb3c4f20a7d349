// Entry point of the MPI tests: every rank of `mpirun -np N` runs the same
// tests, which call the collective operations in the same order on each.
#include <cstdio>

#include <gtest/gtest.h>

#include "mpi_job.h"
#include "mpi_test_job.h"

static const tarnix::MpiJob *g_job = nullptr;

const tarnix::MpiJob &test_job() { return *g_job; }

namespace {

// The other ranks print only their failures, each under its rank.
class RankFailurePrinter : public ::testing::EmptyTestEventListener {
  public:
    explicit RankFailurePrinter(int rank) : rank_(rank) {}
    void OnTestPartResult(const ::testing::TestPartResult &r) override
    {
        if (r.failed())
            fprintf(stderr, "rank %d: %s:%d: %s\n", rank_, r.file_name() ? r.file_name() : "?", r.line_number(),
                    r.summary());
    }

  private:
    int rank_;
};

}  // namespace

int main(int argc, char **argv)
{
    if (!tarnix::started_by_mpirun()) {
        fprintf(stderr, "tarnix_mpi_tests: start me with mpirun\n");
        return 2;
    }
    tarnix::MpiJob job;
    const tarnix::Status st = tarnix::MpiJob::start(&argc, &argv, &job);
    if (!st.ok()) {
        fprintf(stderr, "tarnix_mpi_tests: %s\n", st.message().c_str());
        return 1;
    }
    g_job = &job;
    ::testing::InitGoogleTest(&argc, argv);
    // Only rank 0 lists the tests; every rank still reports its failures.
    if (!job.is_root()) {
        auto &listeners = ::testing::UnitTest::GetInstance()->listeners();
        delete listeners.Release(listeners.default_result_printer());
        listeners.Append(new RankFailurePrinter(job.rank()));
    }
    return RUN_ALL_TESTS();
}
