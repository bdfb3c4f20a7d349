// The text every run's log starts with, and the lines a finished fit adds:
// one source for the terminal, the .log files and every front-end.
#ifndef TARNIX_RUN_RUN_LOG_H
#define TARNIX_RUN_RUN_LOG_H

#include <cstddef>
#include <string>

#include "fit.h"
#include "run_spec.h"

namespace tarnix {

// How the run is spread: one process, or `processes` MPI processes.
struct RunPlacement {
    bool mpi = false;
    int processes = 1;
};

// The program's version string (the build's project version).
const char *tarnix_version();

// The log's first lines: version, command, seed, threads (and processes),
// SIMD level, K (the whole list of an analysis), the stopping rule and the
// bounds.
std::string run_log_header(const RunSpec &spec, const RunPlacement &placement);

// The lines a finished fit adds to its log: what was held fixed, then the
// final log-likelihood, iterations and times (`wall` seconds since start).
// The first two lines (up to *held_end) are also printed on stdout.
std::string fit_summary_lines(const FitResult &res, double wall, size_t *held_end);

// ADMIXTURE's closing lines of a fit, which scripts grep for:
// "Loglikelihood: X" and "Converged in N iterations (T sec)" (or "Not
// converged after ..."), newlines included.
std::string admixture_result_lines(const FitResult &res);

}  // namespace tarnix

#endif
