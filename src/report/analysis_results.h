// Each K's result of an analysis, recorded beside its files as
// PREFIX.K.result, so that a later analysis under the same prefix rebuilds
// the summary and the report from every K done on the same input with the
// same settings. ADMIXTURE's loop (one command per K) then ends with the
// report of all its K, and runs of other data or settings under the prefix
// are never taken in.
#ifndef TARNIX_REPORT_ANALYSIS_RESULTS_H
#define TARNIX_REPORT_ANALYSIS_RESULTS_H

#include <string>
#include <vector>

#include "analysis.h"
#include "run_identity.h"
#include "status.h"

namespace tarnix {

// PREFIX.K.result's path.
std::string result_path(const std::string &prefix, int K);

// The text of PREFIX.K.result: `identity`, k's runs (seed, log-likelihood
// exactly, iterations, seconds, convergence), its best run, CV error and
// Fst, and a digest of each of `files` (k's files, already written; read
// back here). Fails when one of them cannot be read.
Status result_text(const AnalysisOfK &k, const RunIdentity &identity, const std::vector<std::string> &files,
                   std::string *text);

// The K taken in from earlier analyses, and why others were not.
struct EarlierResults {
    std::vector<AnalysisOfK> per_k;  // by K; runs, best, alignment, CV, Fst, q_runs, q_se, corres
    std::vector<std::string> files;  // their files, as recorded
    std::vector<std::string> notes;  // one line per PREFIX.K.result left out, saying why
};

// Every PREFIX.K.result in PREFIX's folder whose K is not in `skip`, read
// back when its identity equals `identity` and every file it lists is
// unchanged; the runs' Q (and Q_se, corres) are read from those files, for
// `individuals` rows, and the runs aligned at `mode_threshold`. Never
// fails: a result of other data or settings, a changed or missing file and
// a damaged record are left out with a note.
EarlierResults read_earlier_results(const std::string &prefix, const RunIdentity &identity,
                                    const std::vector<int> &skip, size_t individuals, double mode_threshold);

}  // namespace tarnix

#endif
