#include "engine_cli.h"

#include <cstdio>
#include <memory>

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
    void outputs_begin() override { guard_.reset(new DeferInterrupts()); }
    void outputs_complete() override { guard_->complete(); }
    // The guard lives on to the end of the run, so that a stop that came
    // during the renames is reported after the run's last lines.

  private:
    std::unique_ptr<DeferInterrupts> guard_;
};

}  // namespace

std::string version_line()
{
    return "tarnix " + std::string(tarnix_version()) + " (SIMD: " + simd_level_name(simd_level()) + ")";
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
    TerminalConsole console;
    LocalCombiner local;
    WholeInputLoader loader;
    RunOutcome outcome;
    const Status st = execute_run(cmd.run, loader, local, RunPlacement{}, &console, &outcome);
    if (!st.ok()) {
        console.error(st.message());
        if (!outcome.hint.empty()) console.error(outcome.hint);
    }
    return exit_status(st);
}

}  // namespace tarnix
