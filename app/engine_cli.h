// The command line of the fast engine: `tarnix --bfile PREFIX --K N ...`.
#ifndef TARNIX_APP_ENGINE_CLI_H
#define TARNIX_APP_ENGINE_CLI_H

#include <string>
#include <vector>

#include "analysis_options.h"
#include "fit_options.h"
#include "genotype_filters.h"
#include "genotype_input.h"
#include "fit.h"
#include "status.h"

namespace tarnix {

// Everything the command line asks for.
struct EngineCommand {
    bool help = false, version = false;  // print and exit 0
    InputSpec input;
    FitOptions fit;
    FilterOptions filters;
    std::string out_prefix;  // output files PREFIX.K.Q, .K.P, .K.log
    std::string init_q, init_p, supervised, project;
    std::string command_line;  // as typed, for the log
    AnalysisOptions analysis;  // K list, repeats, CV, bootstrap, report (app/analysis_cli.h)
    double checkpoint_every = -1;  // seconds between checkpoints (PREFIX.K.ckpt); negative: none
    std::string resume;            // checkpoint to continue from
};

// Parses argv (argv[0] is the program). A usage error's message is one
// line naming the flag; *help_text receives the --help text.
Status parse_engine_command(int argc, char **argv, EngineCommand *cmd, std::string *help_text);

// The lines a finished fit adds to its log: what was held fixed, then the
// final log-likelihood, iterations and times (`wall` seconds since start).
// The first two lines (up to *held_end) are also printed on stdout.
std::string fit_summary_lines(const FitResult &res, double wall, size_t *held_end);

// The whole new mode: parse, read, fit, write; returns the exit status
// (0, 1 for a failed run, 2 for a usage error).
int engine_main(int argc, char **argv);

}  // namespace tarnix

#endif
