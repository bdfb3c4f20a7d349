// An analysis across K: every K of the list fitted `reps` times from the
// data read once, the runs aligned and compared, cross-validation and
// bootstrap standard errors when asked, and the files a user reads the
// result from (Q/P per run, aligned Q, summary table, plots, HTML report).
#ifndef TARNIX_REPORT_ANALYSIS_H
#define TARNIX_REPORT_ANALYSIS_H

#include <cstdint>
#include <string>
#include <vector>

#include "analysis_options.h"
#include "cluster_alignment.h"
#include "fit.h"
#include "genotype_store.h"
#include "status.h"

namespace tarnix {

// Where the analysis's lines go; the front-end prints them. Nothing here
// prints.
class AnalysisSink {
  public:
    virtual ~AnalysisSink() = default;
    // A line for standard output and the main log (no trailing newline).
    virtual void line(const std::string &text) = 0;
};

struct AnalysisRequest {
    FitOptions fit;                     // K and seed are set per run; the rest as given
    const StartValues *start = nullptr;  // start values of every run (a single K only), or null
    AnalysisOptions options;
    std::string out_prefix;             // files PREFIX.K.Q, PREFIX.summary.tsv, ...
    std::string command_line;           // for the report page
    std::string log_header;             // put at the top of each PREFIX.K.log
};

struct AnalysisRun {
    int K = 0, rep = 0;  // rep from 1
    uint64_t seed = 0;
    double loglik = 0, seconds = 0;
    int iterations = 0;
    bool converged = false;
};

struct AnalysisOfK {
    int K = 0;
    std::vector<AnalysisRun> runs;
    size_t best = 0;                 // index into runs: the highest log-likelihood
    RepeatAlignment alignment;       // of the runs to the best one
    std::vector<size_t> chain_order; // the best run's columns in the colours shared across K
    bool has_cv = false;
    double cv_error = 0, cv_seconds = 0;
    double bootstrap_seconds = 0;
};

struct AnalysisOutcome {
    std::vector<AnalysisOfK> per_k;
    std::vector<std::string> files;  // every file written, in order
};

// Runs the analysis on `store`. Fails (with the file or option named) on a
// fit's failure, on a labels file that does not match the data, and on a
// file that cannot be written; files written before a failure stay.
Status run_analysis(const GenotypeStore &store, const AnalysisRequest &request, AnalysisSink *sink,
                    AnalysisOutcome *outcome);

}  // namespace tarnix

#endif
