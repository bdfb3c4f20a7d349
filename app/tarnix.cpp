// One program, three command lines (mode_dispatch.h): the classic mode
// unchanged, the fast mode's flags, and ADMIXTURE's.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "admixture_cli.h"
#include "engine_cli.h"
#include "interrupt_report.h"
#include "mode_dispatch.h"
#include "mpi_launch.h"
#include "tarnixSNP.h"
#include "uncaught_exception.h"

namespace {

int fast_mode(int argc, char **argv)
{
    std::set_terminate(tarnix::end_uncaught);
    // The MPI mode is a program of its own, so that this one links no MPI
    // library; as copies of a job, each process would fit everything and
    // write the same files at once.
    const std::string launched = tarnix::mpi_launch_sign();
    if (!launched.empty()) {
        std::fprintf(stderr, "tarnix: started by an MPI launcher (%s); the MPI mode is the program tarnix-mpi: "
                             "mpirun -np N tarnix-mpi --bfile PREFIX --K K ...\n", launched.c_str());
        return 2;
    }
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
    case tarnix::CommandForm::classic:
        break;
    }
    return tarnix_main(argc, argv);
}
