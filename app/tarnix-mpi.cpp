// The fast mode over the processes of an MPI job:
//   mpirun -np N tarnix-mpi --bfile PREFIX --K K [flags]
// (ADMIXTURE's argument order too). A program of its own, so that tarnix
// itself links no MPI library.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "admixture_cli.h"
#include "engine_cli.h"
#include "engine_mpi.h"
#include "mode_dispatch.h"
#include "mpi_job.h"
#include "uncaught_exception.h"

namespace {

// tarnix's --help, whose flags this program takes, as this program's: its
// own first line and usage (the manual page's synopsis).
std::string mpi_help(std::string help)
{
    const std::string usage = "Usage: tarnix ";
    const size_t at = help.find(usage);
    if (at != std::string::npos) help.replace(at, usage.size(), "Usage: mpirun -np N tarnix-mpi ");
    return "tarnix-mpi: tarnix's fast mode over the processes of an MPI job, each reading and fitting only its\n"
           "range of the input's markers, with tarnix's results byte for byte. The input must be a PLINK .bed\n"
           "or a PLINK 2 .pgen; -B, --eval, --checkpoint-every and --resume run in one process, with tarnix.\n\n" +
           help;
}

// Outside mpirun only --help and --version answer (the manual page is made
// from them); a run would be a job of one process, which tarnix does better.
int outside_mpirun(int argc, char **argv)
{
    tarnix::EngineCommand cmd;
    std::string help;
    const tarnix::Status st = tarnix::parse_engine_command(argc, argv, &cmd, &help);
    if (st.ok() && (cmd.help || cmd.version)) {
        std::fputs(cmd.help ? mpi_help(help).c_str() : (tarnix::version_line() + "\n").c_str(), stdout);
        return 0;
    }
    std::fprintf(stderr, "tarnix-mpi: not started by mpirun; run 'mpirun -np N tarnix-mpi ...', or tarnix for one "
                         "process\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    const tarnix::CommandForm form = tarnix::command_form(argc, argv);
    if (form == tarnix::CommandForm::classic && argc >= 2) {
        std::fprintf(stderr, "tarnix-mpi: the classic mode (a parameter file) runs in one process: tarnix %s\n",
                     argv[1]);
        return 2;
    }
    // ADMIXTURE's short options are read in both forms, as by tarnix.
    std::vector<std::string> args;
    const int input = form == tarnix::CommandForm::admixture ? tarnix::admixture_input_position(argc, argv) : 0;
    const tarnix::Status st = tarnix::admixture_to_flags(argc, argv, input, &args);
    if (!st.ok()) {
        std::fprintf(stderr, "tarnix: %s\nRun 'tarnix-mpi --help' for the flags.\n", st.message().c_str());
        return 2;
    }
    std::vector<char *> ptrs;
    for (std::string &a : args) ptrs.push_back(&a[0]);
    ptrs.push_back(nullptr);
    std::set_terminate(tarnix::end_uncaught);
    if (!tarnix::started_by_mpirun()) return outside_mpirun(static_cast<int>(args.size()), ptrs.data());
    return tarnix::engine_mpi_main(static_cast<int>(args.size()), ptrs.data());
}
