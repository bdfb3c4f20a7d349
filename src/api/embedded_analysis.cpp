#include "embedding.h"
#include "hard_call_data.h"

namespace tarnix {

Status prepare_embedded_analysis(const EmbeddedAnalysis &a, AnalysisRequest *req)
{
    *req = AnalysisRequest();
    req->keep_best_p = true;
    req->fit = a.options;
    req->options.reps = a.reps;
    req->options.mode_threshold = analysis_defaults().mode_threshold;
    req->options.report = false;
    const Status ks = parse_k_values(a.k_text, kMaxK, &req->options.k_values);
    if (!ks.ok()) return Status::error(StatusCode::usage, "Ks: " + ks.message());
    req->options.cv_folds = a.cv_folds;
    if (a.reps < 1) return Status::error(StatusCode::usage, "reps: expected at least 1 run per K");
    req->fit.K = req->options.k_values.front();
    return req->fit.validate();
}

Status embedded_analysis(const GenotypeStore &data, const AnalysisRequest &request, AnalysisSink *sink,
                         AnalysisOutcome *outcome)
{
    return run_analysis(HardCallData(&data), request, sink, outcome);
}

}  // namespace tarnix
