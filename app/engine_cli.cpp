#include "engine_cli.h"

#include <csignal>
#include <cstdio>
#include <memory>

#include <unistd.h>

#include "build_info.h"
#include "cpu_features.h"
#include "exit_status.h"
#include "interrupt_report.h"
#include "run_pipeline.h"

namespace tarnix {

namespace {

// The terminal: lines on standard output as they come, signals held off
// while a fit's files are renamed into place.
class TerminalConsole : public RunConsole {
  public:
    void print(const std::string &text) override
    {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
    void error(const std::string &line) override { std::fprintf(stderr, "tarnix: %s\n", line.c_str()); }
    // On standard error, and only when a person is likely to watch it:
    // a pipe or a batch job's file keeps the logs alone.
    void progress(const std::string &line) override
    {
        if (stderr_is_terminal_) std::fprintf(stderr, "%s\n", line.c_str());
    }
    void outputs_begin() override { guard_.reset(new DeferInterrupts()); }
    void outputs_complete() override { guard_->complete(); }
    // A stop that came during the renames acts now, the group complete.
    void outputs_end() override { guard_.reset(); }
    Status keep_going() override
    {
        const int sig = pending_interrupt();
        if (sig == 0) return Status();
        return Status::error(StatusCode::interrupted,
                             std::string("interrupted by ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
    }

  private:
    std::unique_ptr<DeferInterrupts> guard_;
    const bool stderr_is_terminal_ = isatty(STDERR_FILENO) == 1;
};

}  // namespace

std::string version_line()
{
#ifdef TARNIX_WITH_MPI
    const char *mpi = "MPI yes (tarnix-mpi)";
#else
    const char *mpi = "MPI no";
#endif
#ifdef TARNIX_WITH_PYTHON
    const char *python = "Python module yes";
#else
    const char *python = "Python module no";
#endif
    const std::string in_use = simd_level_name(simd_level());
    std::string text = "tarnix " + std::string(tarnix_version()) + " (SIMD: " + in_use + ")\n";
    text += "commit: " + std::string(build_commit()) + "\n";
    text += "compiler: " + std::string(build_compiler()) + "\n";
    text += "SIMD: " + in_use + " in use, " + simd_level_name(cpu_simd_level()) +
            " the best this CPU has (TARNIX_SIMD=portable|avx2 lowers it)\n";
    return text + "optional parts: " + mpi + ", " + python;
}

int engine_main(int argc, char **argv)
{
    EngineCommand cmd;
    std::string help;
    const Status parsed = parse_engine_command(argc, argv, &cmd, &help);
    if (!parsed.ok()) {
        std::fprintf(stderr, "tarnix: %s\nRun 'tarnix --help' for the flags.\n", parsed.message().c_str());
        return exit_status(parsed);
    }
    if (cmd.help || cmd.version) {
        std::fputs(cmd.help ? help.c_str() : (version_line() + "\n").c_str(), stdout);
        return 0;
    }
    // An analysis keeps what it finished when stopped; a single fit's
    // outputs come all at once at its end, so it stops at once.
    if (cmd.run.wants_analysis()) hold_interrupts();
    TerminalConsole console;
    LocalCombiner local;
    WholeInputLoader loader;
    RunOutcome outcome;
    const Status st = execute_run(cmd.run, loader, local, RunPlacement{}, &console, &outcome);
    if (st.code() == StatusCode::interrupted && pending_interrupt() != 0) end_by_interrupt(pending_interrupt());
    if (!st.ok()) {
        console.error(st.message());
        if (!outcome.hint.empty()) console.error(outcome.hint);
    }
    return exit_status(st);
}

}  // namespace tarnix
