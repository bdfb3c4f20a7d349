// One run of the fast mode from a RunSpec to its files, the same for every
// front-end: the log header, prepare_run(), then either a single fit (with
// checkpoints) and write_fit_outputs(), or the analysis across K and its
// files.
#ifndef TARNIX_RUN_RUN_PIPELINE_H
#define TARNIX_RUN_RUN_PIPELINE_H

#include <string>

#include "exact_sum.h"
#include "fit.h"
#include "prepared_run.h"
#include "run_console.h"
#include "run_log.h"
#include "run_spec.h"
#include "status.h"

namespace tarnix {

// What a failed run leaves for the front-end besides its status.
struct RunOutcome {
    // Every participant of a sharded run holds this same failure, so the
    // job can end in order; otherwise the others may be waiting in an
    // exchange.
    bool failure_shared = false;
    // A line for after the error ("the last checkpoint, ... continues with
    // --resume ..."), or "".
    std::string hint;
};

// Runs `spec` on the data `loader` reads. `peers` adds the partial sums of
// a sharded run (the local combiner for one process; with a sharded one,
// spec.fit.combiner must be it). Every line goes to `console`; the files are
// PREFIX.K.Q/.P/.log of a single fit or the analysis's. On failure the
// status says why and *outcome how to end.
Status execute_run(const RunSpec &spec, DataLoader &loader, Combiner &peers, const RunPlacement &placement,
                   RunConsole *console, RunOutcome *outcome);

// Writes a fit's PREFIX.Q, PREFIX.P and PREFIX.log (base = PREFIX), P
// gathered from every participant; only the writer writes, and all learn
// whether it worked. The three are one OutputSet completed by the log:
// after a failure the earlier run's files under these names are back.
Status write_fit_outputs(const std::string &base, const FitResult &res, const std::string &log, Combiner &peers,
                         RunConsole *console);

}  // namespace tarnix

#endif
