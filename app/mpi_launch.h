// Whether an MPI launcher started this process, told from the environment
// alone, so that tarnix can say so without linking an MPI library.
#ifndef TARNIX_APP_MPI_LAUNCH_H
#define TARNIX_APP_MPI_LAUNCH_H

#include <string>

namespace tarnix {

// "NAME=VALUE" of the variable that shows a launcher started this process
// as one of a job, or "" when none does: OMPI_COMM_WORLD_SIZE (Open MPI's
// mpirun, which sets it for every process, -np 1 too) or PMI_SIZE / PMIX_SIZE
// above 1 (MPICH's and Slurm's launchers, which also set them to 1 for a
// plain one-process step, where tarnix must run as usual).
std::string mpi_launch_sign();

}  // namespace tarnix

#endif
