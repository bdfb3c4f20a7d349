// One program, three command lines (mode_dispatch.h): the classic mode
// unchanged, the fast mode's flags, and ADMIXTURE's.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <system_error>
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

// The last stop for an exception no caller caught, on any thread: memory
// or a thread the system would not give (an address-space limit, a
// cluster's h_vmem) ends the run as every other out-of-memory failure does,
// with a message and status 1, not with SIGABRT and a core dump. Anything
// else is a fault of the program and still aborts.
[[noreturn]] void end_uncaught()
{
    const char *what = nullptr;
    try {
        const std::exception_ptr e = std::current_exception();
        if (e != nullptr) std::rethrow_exception(e);
    } catch (const std::bad_alloc &) {
        what = "out of memory";
    } catch (const std::system_error &e) {
        if (e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory)
            what = "out of memory (a thread could not be started)";
    } catch (...) {
    }
    if (what == nullptr) std::abort();
    // Nothing that allocates: the heap may be what ran out.
    const char prefix[] = "tarnix: ";
    ssize_t ignored = write(STDERR_FILENO, prefix, sizeof prefix - 1);
    ignored = write(STDERR_FILENO, what, std::char_traits<char>::length(what));
    ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
    _exit(1);
}

int fast_mode(int argc, char **argv)
{
    std::set_terminate(end_uncaught);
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
    case tarnix::CommandForm::classic:
        break;
    }
    return tarnix_main(argc, argv);
}
