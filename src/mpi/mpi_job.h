// The processes of an MPI job as the engine sees them: who am I, how many are
// we, and the few collective operations the fit needs. Every operation here
// is deterministic: its result does not depend on the order in which MPI
// combines the processes' contributions, so every process sees the same
// bits, and the same bits as a run on one process.
#ifndef TARNIX_MPI_JOB_H
#define TARNIX_MPI_JOB_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <mpi.h>

#include "status.h"

namespace tarnix {

// True when this process was started by Open MPI's mpirun (its environment
// names the job's size). Plain runs, and the classic mode, never touch MPI.
bool started_by_mpirun();

// One 128-bit two's complement integer, the form in which the engine holds
// its exact (fixed-point) sums. Word order as in a little-endian __int128.
struct Exact128 {
    uint64_t lo = 0;
    uint64_t hi = 0;
};
static_assert(sizeof(Exact128) == 16, "Exact128 must be two packed words");

class MpiJob {
  public:
    // Initialises MPI (needs started_by_mpirun()). Only one job per process.
    static Status start(int *argc, char ***argv, MpiJob *job);

    MpiJob() = default;
    ~MpiJob();  // finalises MPI when start() succeeded
    MpiJob(const MpiJob &) = delete;
    MpiJob &operator=(const MpiJob &) = delete;

    int rank() const { return rank_; }
    int size() const { return size_; }
    bool is_root() const { return rank_ == 0; }

    // Replaces values[0..n) on every process by their sum over the
    // processes, modulo 2^128. Integer addition is associative and
    // commutative, so MPI may combine in any order and every process gets
    // identical bits. n must be equal on every process.
    Status sum_exact(Exact128 *values, size_t n) const;

    // The same for 64-bit counts (missing genotypes per individual, ...).
    Status sum_counts(int64_t *values, size_t n) const;

    // Every process learns whether all are fine. Returns success on every
    // process when every `local` is success; otherwise, on every process,
    // the error of the lowest failing rank, its message prefixed "rank R: "
    // and followed by how many other ranks failed. Each process must call it
    // at the same point; it is how a process that cannot read its input ends
    // the job cleanly instead of leaving the others waiting.
    Status agree(const Status &local) const;

    // Concatenates each process's `local` doubles in rank order into *all
    // on rank 0 (left empty elsewhere): P gathered in marker order.
    Status gather_to_root(const std::vector<double> &local, std::vector<double> *all) const;

    // The same for indices (kept markers, monomorphic markers, ...).
    Status gather_to_root(const std::vector<int64_t> &local, std::vector<int64_t> *all) const;

    // Copies rank 0's *values (resized to its length on the others) to every
    // process.
    Status broadcast(std::vector<double> *values) const;
    Status broadcast(std::vector<int64_t> *values) const;
    Status broadcast(std::vector<char> *bytes) const;

  private:
    bool started_ = false;
    MPI_Datatype exact_type_ = MPI_DATATYPE_NULL;  // Exact128 and its sum
    MPI_Op exact_sum_ = MPI_OP_NULL;
    int rank_ = 0, size_ = 1;
};

}  // namespace tarnix

#endif
