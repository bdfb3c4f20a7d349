// Every process of an MPI job must run the same command on the same data:
// a process started with another --max-iter waits for exchanges that never
// come, one whose .bim is shorter shares the markers out differently and
// exchanges buffers of another size, and one with another seed or other
// genotypes of the same shape silently changes the result. So each process
// compares what identifies its run with rank 0's before it fits.
#ifndef TARNIX_MPI_JOB_IDENTITY_H
#define TARNIX_MPI_JOB_IDENTITY_H

#include <string>
#include <vector>

#include "mpi_job.h"
#include "run_identity.h"
#include "status.h"

namespace tarnix {

// Collective. Rank 0 sends its facts; every process compares its own, and
// the job agrees: an invalid_input error on every process, naming the first
// rank that differs and its first differing fact, e.g. "rank 2: not the run
// of rank 0 (--max-iter: 5 on rank 0, 7 here); every process must be started
// with the same options and inputs".
Status agree_with_root(const MpiJob &job, const RunIdentity &mine);

// The facts as bytes and back; decode returns false on bytes encode did
// not make.
std::vector<char> encode_identity(const RunIdentity &id);
bool decode_identity(const std::vector<char> &bytes, RunIdentity *id);

}  // namespace tarnix

#endif
