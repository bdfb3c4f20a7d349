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

    Status gather(const std::vector<double> &local, std::vector<double> *all) override
    {
        return job_.gather_to_root(local, all);
    }
    bool is_writer() const override { return job_.is_root(); }
    Status agree(const Status &local) override;

    // True when the last failure seen came through agree(), so that every
    // process holds it and the job can end in order; any other failure
    // (inside a fit) may have left the other processes inside an exchange.
    bool failed_together() const override { return failed_together_; }
    std::string exchange_line() const override;

    // Reductions and bytes sent per process so far (for the log and the cost model).
    long long reductions() const { return reductions_; }
    long long bytes() const { return bytes_; }

  private:
    const MpiJob &job_;
    std::vector<Exact128> buffer_;
    long long reductions_ = 0, bytes_ = 0;
    bool failed_together_ = false;
};

}  // namespace tarnix

#endif
