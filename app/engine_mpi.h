// The fast engine's command line run by every process of an MPI job
// (`mpirun -np N tarnix-mpi --bfile PREFIX --K K ...`): each process reads and
// fits only its contiguous range of markers, exchanging Q-sized exact partial
// sums; rank 0 prints the progress and writes the same files as a run on one
// machine.
#ifndef TARNIX_APP_ENGINE_MPI_H
#define TARNIX_APP_ENGINE_MPI_H

namespace tarnix {

// Returns the exit status of this process (0, 1 for a failed run, 2 for a
// usage error), the same on every process, except after a failure inside
// the fit, which ends the whole job at once (MPI_Abort) after naming the
// rank and the cause.
int engine_mpi_main(int argc, char **argv);

}  // namespace tarnix

#endif
