// The command-line side of an analysis across K (--K ranges, --reps, --cv,
// -B, --labels, --report, the figure's options): its flags on the engine's
// command line.
#ifndef TARNIX_APP_ANALYSIS_CLI_H
#define TARNIX_APP_ANALYSIS_CLI_H

#include <string>

#include <CLI/CLI.hpp>

#include "run_spec.h"
#include "status.h"

namespace tarnix {

// The flags as typed, before checking.
struct AnalysisFlags {
    std::string k_text;  // --K
    std::string cv_text, bootstrap_text;
    double refit_tol = -1;  // --refit-tol; negative: not given
    CLI::Option *cv = nullptr, *bootstrap = nullptr, *reps = nullptr, *labels = nullptr, *report = nullptr, *sort_by = nullptr, *eval = nullptr,
               *eval_steps = nullptr;
    int reps_value = 0;
    int eval_steps_value = 0;  // --eval-steps
    std::string labels_file;
    std::string sort_by_text;  // --sort-by
    bool report_flag = false;
    bool eval_flag = false;
    // The figure's flags (figure_options.h), as typed.
    std::string group_order_text, colours_text, plot_k_text, plot_size_text, title;
    double font_size = 0;
    CLI::Option *group_order = nullptr, *colours = nullptr, *plot_k = nullptr, *plot_size = nullptr,
                *font = nullptr, *title_option = nullptr;
};

// Adds --K (a K, range or list) and the analysis flags to `app`.
void add_analysis_flags(CLI::App &app, AnalysisFlags *flags);

// After parsing: checks the flags and fills spec->analysis and spec->fit.K
// (the first K). Usage errors name the flag.
Status finish_analysis_flags(const AnalysisFlags &flags, RunSpec *spec);

}  // namespace tarnix

#endif
