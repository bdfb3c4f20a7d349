// One program, three command lines (mode_dispatch.h): the classic mode
// unchanged, the fast mode's flags, and ADMIXTURE's.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "admixture_cli.h"
#include "engine_cli.h"
#include "interrupt_report.h"
#include "mode_dispatch.h"
#include "tarnixSNP.h"
#ifdef TARNIX_WITH_MPI
#include "engine_mpi.h"
#include "mpi_job.h"
#endif

namespace {

int fast_mode(int argc, char **argv)
{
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

}  // namespace

int main(int argc, char **argv)
{
    const tarnix::CommandForm form = tarnix::command_form(argc, argv);
    switch (form) {
    case tarnix::CommandForm::flags:
    case tarnix::CommandForm::admixture: {
        // ADMIXTURE's short options are read in both forms.
        std::vector<std::string> args;
        const int input = form == tarnix::CommandForm::admixture ? tarnix::admixture_input_position(argc, argv) : 0;
        const tarnix::Status st = tarnix::admixture_to_flags(argc, argv, input, &args);
        if (!st.ok()) {
            std::fprintf(stderr, "tarnix: %s\nRun 'tarnix --help' for the flags.\n", st.message().c_str());
            return 2;
        }
        std::vector<char *> ptrs;
        for (std::string &a : args) ptrs.push_back(&a[0]);
        ptrs.push_back(nullptr);
        return fast_mode(static_cast<int>(args.size()), ptrs.data());
    }
    case tarnix::CommandForm::pfile:
        std::fprintf(stderr, "tarnix: %s\n",
                     tarnix::pfile_pointer(argv[tarnix::admixture_input_position(argc, argv)]).c_str());
        return 2;
    case tarnix::CommandForm::classic:
        break;
    }
    return tarnix_main(argc, argv);
}
