// The command line of the fast engine: `tarnix --bfile PREFIX --K N ...`.
#ifndef TARNIX_APP_ENGINE_CLI_H
#define TARNIX_APP_ENGINE_CLI_H

#include <string>

#include "run_spec.h"
#include "status.h"

namespace tarnix {

// Everything the command line asks for.
struct EngineCommand {
    bool help = false, version = false;  // print and exit 0
    RunSpec run;
};

// Parses argv (argv[0] is the program). A usage error's message is one
// line naming the flag; *help_text receives the --help text.
Status parse_engine_command(int argc, char **argv, EngineCommand *cmd, std::string *help_text);

// What --version prints (no final newline). The first line is
// "tarnix VERSION (SIMD: LEVEL)", which scripts read; then the commit, the
// compiler, the SIMD level in use against the CPU's best, and whether the
// optional MPI mode and Python module were built.
std::string version_line();

// The whole new mode on one process: parse, then the run pipeline; returns
// the exit status (0, 1 for a failed run, 2 for a usage error).
int engine_main(int argc, char **argv);

}  // namespace tarnix

#endif
