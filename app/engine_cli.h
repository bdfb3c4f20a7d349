// The command line of the fast engine: `tarnix --bfile PREFIX --K N ...`.
#ifndef TARNIX_APP_ENGINE_CLI_H
#define TARNIX_APP_ENGINE_CLI_H

#include <string>
#include <vector>

#include "fit_options.h"
#include "genotype_input.h"
#include "status.h"

namespace tarnix {

// Everything the command line asks for.
struct EngineCommand {
    bool help = false, version = false;  // print and exit 0
    InputSpec input;
    FitOptions fit;
    std::string out_prefix;  // output files PREFIX.K.Q, .K.P, .K.log
    std::string init_q, init_p, supervised, project;
    std::string command_line;  // as typed, for the log
};

// Parses argv (argv[0] is the program). A usage error's message is one
// line naming the flag; *help_text receives the --help text.
Status parse_engine_command(int argc, char **argv, EngineCommand *cmd, std::string *help_text);

// The whole new mode: parse, read, fit, write; returns the exit status
// (0, 1 for a failed run, 2 for a usage error).
int engine_main(int argc, char **argv);

}  // namespace tarnix

#endif
