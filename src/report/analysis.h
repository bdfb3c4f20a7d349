// An analysis across K: every K of the list fitted `reps` times from the
// data read once, the runs aligned and compared, cross-validation and
// bootstrap standard errors when asked, and the files a user reads the
// result from (Q/P per run, aligned Q, summary table, plots, HTML report).
#ifndef TARNIX_REPORT_ANALYSIS_H
#define TARNIX_REPORT_ANALYSIS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis_options.h"
#include "cluster_alignment.h"
#include "fit.h"
#include "html_report.h"
#include "population_labels.h"
#include "observed_data.h"
#include "run_identity.h"
#include "status.h"

namespace tarnix {

struct AnalysisRequest {
    FitOptions fit;                     // K and seed are set per run; the rest as given
    const StartValues *start = nullptr;  // start values of every run (a single K only), or null
    AnalysisOptions options;
    std::string out_prefix;             // files PREFIX.K.Q, PREFIX.summary.tsv, ...
    std::string command_line;           // for the report page
    std::string log_header;             // put at the top of each PREFIX.K.log
    // What each K's result belongs to: the input and every setting but K
    // (analysis_results.h). Each K's result is recorded under it and the
    // summary and report take in every earlier K recorded under the same
    // identity and prefix. Empty: nothing recorded or taken in.
    RunIdentity identity;
    // Keep each K's best P in the outcome (a caller that works on the
    // result in memory); otherwise P is only handed to the sink, since P of
    // every K of a sweep at once can outweigh the genotypes.
    bool keep_best_p = false;
    // Individuals of the input that a filter removed: their lines in the
    // labels file are skipped rather than refused.
    std::vector<IndividualId> filtered_out;
    // Asked after every iteration of every fit (runs, CV folds, bootstrap
    // replicates): an error stops the analysis with it, the K already done
    // delivered to the sink. Empty: never stops.
    std::function<Status()> keep_going;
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
    std::vector<AncestryMatrix> q_runs;     // every run's Q as fitted
    std::vector<AncestryMatrix> aligned_q;  // every run's Q, columns in the colours shared across K
    std::vector<double> best_p;             // the best run's P (markers x K), with keep_best_p only
    std::vector<double> fst;                // Hudson's Fst between the best run's components (K x K, .Q order)
    std::vector<double> corres;             // with eval: residual correlations of the best run (I x I, NaN diagonal)
    std::vector<double> q_se;               // bootstrap standard errors of the best Q (I x K); empty without -B
    std::vector<double> q_bias;             // bootstrap mean less the best Q (I x K); empty without -B
    std::string log;                        // the text of PREFIX.K.log
};

struct AnalysisOutcome {
    std::vector<AnalysisOfK> per_k;
    std::vector<std::string> populations;  // each individual's group in the plots
    std::string grouping;                  // a sentence for the report: how individuals are grouped
    std::vector<std::string> ids;          // each individual as a user knows it: IID, or "FID IID" when they differ
    std::vector<std::string> files;        // every file written, in order
};

// Colours chained across K: k's best run matched to `previous`'s best run
// in its chained order (null: k keeps its own order), every run of k
// following its best run; sets k->chain_order and k->aligned_q from its
// q_runs and alignment.
void chain_colours(const AnalysisOfK *previous, AnalysisOfK *k);

// One mode of a K's runs: runs whose Q agree (G' at or above the
// threshold, chained), as pong groups them.
struct ModeSummary {
    std::vector<size_t> runs;    // indices into AnalysisOfK::runs, in run order
    size_t representative = 0;   // the mode's run with the highest log-likelihood
    double mean_loglik = 0;
    double gprime_to_major = 1;  // G' of its representative to the major mode's, the pair aligned
};

// The modes of `k`, the major mode (most runs; on a tie the higher best
// log-likelihood) first, the others by size, then by best log-likelihood.
// Needs k's runs, alignment and aligned_q.
std::vector<ModeSummary> summarize_modes(const AnalysisOfK &k);

// Where the analysis's results go as they become final; the front-end
// prints the lines and the file writer (analysis_files.h) writes what the
// hooks hand over. Nothing here prints. Under a sharded run every
// participant gets every call, at the same point.
class AnalysisSink {
  public:
    virtual ~AnalysisSink() = default;
    // A line for standard output and the main log (no trailing newline).
    virtual void line(const std::string &text) = 0;
    // A line on a fit in flight (no trailing newline): its K, its run, CV
    // fold or bootstrap replicate, iteration and log-likelihood; at most
    // one per AnalysisDefaults::progress_seconds over all fits. Called from
    // the thread running the fit, never two at once. Every iteration of
    // every fit is in its K's log besides.
    virtual void progress(const std::string &text) { (void)text; }
    // One run of a K is done (with --reps, before the K's next run).
    virtual Status run_done(const AnalysisRun &run, const FitResult &fit, size_t n_runs)
    {
        (void)run, (void)fit, (void)n_runs;
        return Status();
    }
    // A K is done: its runs, CV and bootstrap, its Q aligned (colours
    // chained to the K before) and its log; `best` is its best run.
    virtual Status k_done(const AnalysisOfK &k, const FitResult &best)
    {
        (void)k, (void)best;
        return Status();
    }
};

// Runs the analysis on `data`, whatever their kind: fits, alignment, CV
// and bootstrap, the results into *outcome (no file written here). After a
// failure *outcome holds the K that were done. Fails (with the file or
// option named) on a fit's failure, on a labels file that does not match
// the data, and on a sink's failure.
Status run_analysis(const ObservedData &data, const AnalysisRequest &request, AnalysisSink *sink,
                    AnalysisOutcome *outcome);

// The summary table of an analysis: one row per run.
ReportTable analysis_summary_table(const AnalysisOutcome &outcome, const AnalysisOptions &options);

}  // namespace tarnix

#endif
