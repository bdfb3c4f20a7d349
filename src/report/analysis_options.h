// What an analysis across K asks for: the values of K, repeats,
// cross-validation, bootstrap standard errors, and how plots group
// individuals; and the one place where their defaults live.
#ifndef TARNIX_REPORT_ANALYSIS_OPTIONS_H
#define TARNIX_REPORT_ANALYSIS_OPTIONS_H

#include <string>
#include <vector>

#include "figure_options.h"
#include "status.h"

namespace tarnix {

struct AnalysisOptions {
    std::vector<int> k_values;   // increasing, distinct
    int reps = 0;                // runs per K, seeds seed, seed + 1, ...
    int cv_folds = 0;            // V of V-fold cross-validation; 0: none
    int bootstrap = 0;           // bootstrap replicates for Q's standard errors; 0: none
    double mode_threshold = 0;   // G' at or above which two runs are in one mode
    // Tolerance of the cross-validation and bootstrap re-fits (ADMIXTURE's
    // -c); negative: the point estimate's FitOptions::tol.
    double refit_tol = -1;
    std::string labels_file;     // see read_population_labels; "": group by .fam FID
    // --sort-by K:k: within a group, individuals by their share of
    // component k (from 1, in the plot's colours) at that K; 0: by each
    // one's largest component at the K that CV prefers, else the largest K.
    int sort_k = 0, sort_component = 0;
    bool report = false;         // write the plots and the HTML report
    FigureOptions figure;        // how the bar plot is drawn (figure_options.h)
    bool eval = false;           // residual correlations of each K's best run (PREFIX.K.corres)
    int eval_steps = 0;          // EM steps that re-estimate P without each individual for eval
};

// The defaults: one run per K, no CV (5 folds when --cv has no value), no
// bootstrap (200 replicates when -B has no value), modes at G' >= 0.97
// (pong's default similarity threshold), report written, evalAdmix's five
// leave-one-out steps for --eval.
struct AnalysisDefaults {
    int reps = 1;
    int cv_folds = 5;
    int bootstrap = 200;
    double mode_threshold = 0.97;
    // Runs of a K whose log-likelihood is within this of the K's best are
    // counted as having reached the best optimum (the convergence verdict
    // of the K's line): the target the search's design was measured by.
    double same_optimum_loglik = 1.0;
    // evalAdmix's frequency correction: 5 EM steps of P without the
    // individual (its -nIts default).
    int eval_steps = 5;
    // Progress lines of the fits in flight: at most one per this many
    // seconds, a few a second.
    double progress_seconds = 0.5;
    // A K's runs, CV folds and bootstrap replicates are fitted side by side
    // while the extra fits' states (taken as this many copies of Q and P),
    // fold masks and kept replicates add at most this much memory.
    double fit_state_copies = 24;
    double side_by_side_bytes = 512.0 * 1024 * 1024;
};
AnalysisDefaults analysis_defaults();

// The folds a cross-validation may have: 0 (none) or kMinCvFolds to
// kMaxCvFolds, and no more than the individuals. A usage error naming the
// bound otherwise; every front-end's value goes through it (run_analysis).
constexpr int kMinCvFolds = 2, kMaxCvFolds = 1000;
Status check_cv_folds(int folds, size_t individuals);

// Parses a K list: "3", "2-8", "2,3,5", "2-4,7"; each K in 1..max_k. The
// result is sorted and without repeats. Errors say what is wrong with the
// text (the caller adds the flag's name).
Status parse_k_values(const std::string &text, int max_k, std::vector<int> *ks);

// Parses --sort-by's "K:k" against the K list: K one of `k_values`, k
// from 1 to K. Errors say what is wrong (the caller adds the flag's name).
Status parse_sort_by(const std::string &text, const std::vector<int> &k_values, int *sort_k, int *component);

}  // namespace tarnix

#endif
