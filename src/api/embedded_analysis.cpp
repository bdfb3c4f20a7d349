/*
 * Turns an embedding caller's settings into an analysis request and runs it, with or without
 * files. The request must be prepared first; the caller may then add its figure options and stop
 * hook before the run. When there is an output prefix, a sink placed between the analysis and the
 * caller passes text lines on and hands finished runs and K to the file writer.
 */
#include "embedding.h"
#include "analysis_files.h"
#include "exact_sum.h"
#include "hard_call_data.h"
#include "run_spec.h"

namespace tarnix {

Status prepare_embedded_analysis(const EmbeddedAnalysis &a, AnalysisRequest *req)
{
    *req = AnalysisRequest();
    // Set for every embedding caller, since the best P of each K is part of the result it returns.
    req->keep_best_p = true;
    req->fit = a.options;
    req->options.reps = a.reps;
    req->options.mode_threshold = analysis_defaults().mode_threshold;
    req->options.report = false;
    const Status ks = parse_k_values(a.k_text, kMaxK, &req->options.k_values);
    if (!ks.ok()) return Status::error(StatusCode::usage, "Ks: " + ks.message());
    req->options.cv_folds = a.cv_folds;
    if (a.reps < 1) return Status::error(StatusCode::usage, "reps: expected at least 1 run per K");
    if (a.figure_given && a.out_prefix.empty())
        return Status::error(StatusCode::usage,
                             "the figure's arguments (group_order, colours, plot_k, plot_size, font_size, title) "
                             "need out=PREFIX, where the plots and the report are written");
    req->out_prefix = a.out_prefix;
    req->options.report = !a.out_prefix.empty();
    req->options.labels_file = a.labels_file;
    // The options need some valid K to pass validate(); the first of the list serves.
    req->fit.K = req->options.k_values.front();
    RunSpec spec;
    spec.fit = req->fit;
    spec.analysis = req->options;
    return spec.validate();
}

namespace {

// The caller's lines, and the command line's files of each K as it is done.
class FilesSink : public AnalysisSink {
  public:
    FilesSink(AnalysisSink *caller, AnalysisFiles *files) : caller_(caller), files_(files) {}
    void line(const std::string &text) override { caller_->line(text); }
    Status run_done(const AnalysisRun &run, const FitResult &fit, size_t n_runs) override
    {
        return files_->run_done(run, fit, n_runs);
    }
    Status k_done(const AnalysisOfK &k, const FitResult &best) override { return files_->k_done(k, best); }

  private:
    // Both pointers are borrowed and must outlive the sink.
    AnalysisSink *caller_;
    AnalysisFiles *files_;
};

}  // namespace

Status embedded_analysis(const GenotypeStore &data, const AnalysisRequest &request, AnalysisSink *sink,
                         AnalysisOutcome *outcome)
{
    if (request.out_prefix.empty()) return run_analysis(HardCallData(&data), request, sink, outcome);
    LocalCombiner local;
    AnalysisFiles files(request, local);
    FilesSink to_files(sink, &files);
    TARNIX_RETURN_IF_ERROR(run_analysis(HardCallData(&data), request, &to_files, outcome));
    // Reached only after a successful analysis, as it needs the complete outcome; a failed run
    // returns above.
    return files.finish(*outcome);
}

}  // namespace tarnix
