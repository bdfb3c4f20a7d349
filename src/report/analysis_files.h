// The files of an analysis across K, written as its results become final:
// each run's Q and P (with repeats), each K's best Q, P and bootstrap
// errors, then the aligned Q files, the logs, the summary table, the plots
// and the HTML report.
#ifndef TARNIX_REPORT_ANALYSIS_FILES_H
#define TARNIX_REPORT_ANALYSIS_FILES_H

#include <string>
#include <vector>

#include "analysis.h"
#include "exact_sum.h"
#include "status.h"

namespace tarnix {

class AnalysisFiles {
  public:
    // Files named from request.out_prefix. Under a sharded run (`peers`
    // not local) only the writer writes, P is gathered from every
    // participant, and every participant learns whether a write worked;
    // every participant must make the same calls. `request` and `peers`
    // must outlive the writer.
    AnalysisFiles(const AnalysisRequest &request, Combiner &peers) : req_(request), peers_(peers) {}

    // PREFIX.K.rR.Q and .P of a run, when the K has more than one run.
    Status run_done(const AnalysisRun &run, const FitResult &fit, size_t n_runs);
    // PREFIX.K.Q and .P of the best run, and PREFIX.K.Q_se with -B.
    Status k_done(const AnalysisOfK &k, const FitResult &best);
    // Everything that needs every K: the aligned Q files, each K's log,
    // PREFIX.summary.tsv and, when asked, the plots (SVG, and PNG at
    // 300 dpi) and PREFIX.report.html.
    Status finish(const AnalysisOutcome &outcome);

    // Every file written so far, in order.
    const std::vector<std::string> &files() const { return files_; }

  private:
    Status text(const std::string &path, const std::string &content);
    // A plot as a PNG for print, at kFigureDpi.
    Status png(const std::string &path, const std::string &svg);
    static constexpr double kFigureDpi = 300;
    Status matrix(const std::string &path, const std::vector<double> &values, size_t rows, size_t cols);
    // P of this participant's markers, gathered in marker order.
    Status p_matrix(const std::string &path, const std::vector<double> &local, size_t K);
    // Agrees on `written` with every participant; records the path.
    Status done(const std::string &path, const Status &written);

    const AnalysisRequest &req_;
    Combiner &peers_;
    std::vector<std::string> files_;
};

}  // namespace tarnix

#endif
