// The command-line side of an analysis across K (--K ranges, --reps, --cv,
// -B, --labels, --report): its flags on the engine's command line, and the
// run once the data are read.
#ifndef TARNIX_APP_ANALYSIS_CLI_H
#define TARNIX_APP_ANALYSIS_CLI_H

#include <string>

#include <CLI/CLI.hpp>

#include "analysis_options.h"
#include "genotype_store.h"
#include "start_values.h"
#include "status.h"

namespace tarnix {

struct EngineCommand;

// The flags as typed, before checking.
struct AnalysisFlags {
    std::string k_text;  // --K
    std::string cv_text, bootstrap_text;
    CLI::Option *cv = nullptr, *bootstrap = nullptr, *reps = nullptr, *labels = nullptr, *report = nullptr;
    int reps_value = 0;
    std::string labels_file;
    bool report_flag = false;
};

// Adds --K (a K, range or list) and the analysis flags to `app`.
void add_analysis_flags(CLI::App &app, AnalysisFlags *flags);

// After parsing: checks the flags and fills cmd->analysis and cmd->fit.K
// (the first K). Usage errors name the flag.
Status finish_analysis_flags(const AnalysisFlags &flags, EngineCommand *cmd);

// True when the command asks for more than one plain fit: several K,
// repeats, CV, bootstrap, labels or the report.
bool analysis_requested(const EngineCommand &cmd);

// Runs the analysis on the data read: on the whole data, or, when
// cmd.fit.combiner joins the processes of a sharded run, on this process's
// markers (cmd.fit.store_marker_offset: the first one's place in the whole
// data). Only the combiner's writer prints and writes. `log_header` opens
// every PREFIX.K.log. On success the writer prints what was written.
Status run_analysis_command(const EngineCommand &cmd, const GenotypeStore &store, const StartValues *start,
                            const std::string &log_header);

}  // namespace tarnix

#endif
