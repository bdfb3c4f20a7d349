// Two modes: `tarnix PARAMFILE` runs the classic program unchanged; a first
// argument beginning with '-' selects the fast engine's command line.
#include <cstdio>
#include <cstdlib>

#include "engine_cli.h"
#include "interrupt_report.h"
#include "tarnixSNP.h"
#ifdef TARNIX_WITH_MPI
#include "engine_mpi.h"
#include "mpi_job.h"
#endif

int main(int argc, char **argv)
{
    if (argc > 1 && argv[1][0] == '-') {
#ifdef TARNIX_WITH_MPI
        // Started by mpirun: the processes share the markers out.
        if (tarnix::started_by_mpirun()) return tarnix::engine_mpi_main(argc, argv);
#else
        // Several copies of a build without MPI would each fit everything
        // and write the same files at once.
        const char *np = std::getenv("OMPI_COMM_WORLD_SIZE");
        if (np != nullptr && std::atoi(np) > 1) {
            std::fprintf(stderr, "tarnix: started by mpirun, but this build has no MPI mode (configure with "
                                 "-DTARNIX_MPI=ON)\n");
            return 2;
        }
#endif
        tarnix::report_interrupts();
        return tarnix::engine_main(argc, argv);
    }
    return tarnix_main(argc, argv);
}
