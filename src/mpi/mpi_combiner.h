// The engine's Combiner over the processes of an MPI job: each reduction's
// exact partial sums (128-bit integers) are added across processes by one
// MPI_Allreduce whose operation is integer addition, so the order in which
// MPI combines them cannot change a bit.
#ifndef TARNIX_MPI_COMBINER_H
#define TARNIX_MPI_COMBINER_H

#include <vector>

#include "exact_sum.h"
#include "mpi_job.h"

namespace tarnix {

class MpiCombiner final : public Combiner {
  public:
    // `job` must outlive the combiner.
    explicit MpiCombiner(const MpiJob &job) : job_(job) {}

    // Every process calls it with the same n at the same point of the fit.
    Status combine(ExactSum *values, size_t n) override;

    // Reductions and bytes sent per process so far (for the log and the cost model).
    long long reductions() const { return reductions_; }
    long long bytes() const { return bytes_; }

  private:
    const MpiJob &job_;
    std::vector<Exact128> buffer_;
    long long reductions_ = 0, bytes_ = 0;
};

}  // namespace tarnix

#endif
