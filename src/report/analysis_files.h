// The files of an analysis across K, written as its results become final:
// each K's files together once the K is done (every run's Q and P with
// repeats, the best Q and P, bootstrap errors, aligned Q files, the K's
// log), then the summary table, the plots and the HTML report.
#ifndef TARNIX_REPORT_ANALYSIS_FILES_H
#define TARNIX_REPORT_ANALYSIS_FILES_H

#include <memory>
#include <string>
#include <vector>

#include "analysis.h"
#include "exact_sum.h"
#include "output_set.h"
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

    // Keeps a run's Q and P for its K's files (PREFIX.K.rR.Q and .P), when
    // the K has more than one run.
    Status run_done(const AnalysisRun &run, const FitResult &fit, size_t n_runs);
    // Every file of a K: the runs' PREFIX.K.rR.Q/.P/.aligned.Q, PREFIX.K.Q
    // and .P of the best run, PREFIX.K.aligned.Q, PREFIX.K.Q_se with -B and
    // PREFIX.K.log, as one OutputSet completed by the log. Files of that K
    // that an earlier analysis left and this one does not write (more
    // repeats, a bootstrap) are removed with it, and with the first K the
    // earlier summary, plots and report, so that no new file stands beside
    // an older one that describes other fits; after a failure the earlier
    // K's files are back.
    Status k_done(const AnalysisOfK &k, const FitResult &best);
    // What needs every K done: PREFIX.summary.tsv and, when asked, the
    // plots (SVG, and PNG at 300 dpi) and PREFIX.report.html, of the K in
    // `outcome` and, with request.identity, of every earlier K recorded
    // under the prefix with the same identity (analysis_results.h); with
    // the report, one OutputSet completed by the page.
    Status finish(const AnalysisOutcome &outcome);

    // Every file written so far, in order.
    const std::vector<std::string> &files() const { return files_; }
    // After finish: the earlier K taken in, and a line per earlier record
    // left out saying why.
    const std::vector<int> &earlier_k() const { return earlier_k_; }
    const std::vector<std::string> &notes() const { return notes_; }

  private:
    // Into the current group when there is one, else a file of its own
    // (the writer only).
    Status put(const std::string &path, const std::string &content);
    Status text(const std::string &path, const std::string &content);
    // A plot as a PNG for print, at kFigureDpi.
    Status png(const std::string &path, const std::string &svg);
    static constexpr double kFigureDpi = 300;
    Status matrix(const std::string &path, const std::vector<double> &values, size_t rows, size_t cols);
    // P of this participant's markers, gathered in marker order.
    Status p_matrix(const std::string &path, const std::vector<double> &local, size_t K);
    // Completes the current group with `marker`.
    Status commit(const std::string &marker, const std::string &content);
    // Agrees on `written` with every participant; records the path.
    Status done(const std::string &path, const Status &written);

    // PREFIX.K.result of k, listing the K's files from files_[first_file].
    Status record_result(const AnalysisOfK &k, size_t first_file);
    // `out`, or *merged: `out` with the earlier K recorded under the same
    // identity, colours chained over them all.
    const AnalysisOutcome &with_earlier_results(const AnalysisOutcome &out, AnalysisOutcome *merged);

    // Removes `path` with the current group's commit (the writer only).
    void remove_stale(const std::string &path) const;

    const AnalysisRequest &req_;
    Combiner &peers_;
    std::vector<std::string> files_;
    std::vector<FitResult> runs_;       // the current K's runs, with repeats
    std::unique_ptr<OutputSet> group_;  // the files being written (the writer only)
    bool cleared_ = false;              // the earlier analysis's summary files are gone
    std::vector<int> earlier_k_;
    std::vector<std::string> earlier_files_, notes_;
};

}  // namespace tarnix

#endif
