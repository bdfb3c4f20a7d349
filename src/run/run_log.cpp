/*
 * Builds the text blocks that open and close a run's log, and returns them as strings without
 * printing or writing anything. Numeric lines are formatted in a fixed buffer that is reused, so
 * its content must be appended before the next line is formatted. Text of unbounded length, such
 * as the command line, is joined as strings and cannot be cut off by that buffer.
 */
#include "run_log.h"

#include <cinttypes>
#include <cstdio>

#include "cpu_features.h"

#ifndef TARNIX_VERSION
// Used when the build defines no version of its own.
#define TARNIX_VERSION "unknown"
#endif

namespace tarnix {

const char *tarnix_version() { return TARNIX_VERSION; }

std::string run_log_header(const RunSpec &spec, const RunPlacement &placement)
{
    const FitOptions &fo = spec.fit;
    std::string k_list;
    // An analysis of 2, 3 and 4 gives "2,3,4". An empty list means a single fit, which takes its K
    // from the fit options.
    for (int k : spec.analysis.k_values) k_list += (k_list.empty() ? "" : ",") + std::to_string(k);
    if (k_list.empty()) k_list = std::to_string(fo.K);
    std::string text = "tarnix " + std::string(TARNIX_VERSION) + "\ncommand: " + spec.command_line + "\n";
    char line[512];
    std::snprintf(line, sizeof line, "seed: %" PRIu64 "\n", fo.seed);
    text += line;
    if (placement.mpi)
        std::snprintf(line, sizeof line,
                      "processes: %d (MPI; markers shared out in contiguous ranges)\nthreads: %d per process\n",
                      placement.processes, fo.threads);
    else
        std::snprintf(line, sizeof line, "threads: %d\n", fo.threads);
    text += line;
    // What the machine offers this process, which may differ from the thread count logged above.
    const int cpus = FitOptions::default_threads();
    std::snprintf(line, sizeof line,
                  "CPUs: %d this process may run on (its affinity mask and CPU quota; the default of --threads)\n",
                  cpus);
    text += line;
    text += "SIMD: " + std::string(simd_level_name(simd_level())) + "\nK: " + k_list + "\n";
    text += describe_convergence(fo) + "\n";
    std::snprintf(line, sizeof line, "bounds: P and Q in [%g, 1 - %g]\n", fo.eps, fo.eps);
    return text + line;
}

std::string fit_summary_lines(const FitResult &res, double wall, size_t *held_end)
{
    char line[512];
    std::snprintf(line, sizeof line,
                  "markers with one allele (or no call), P held at the bound, not estimated: %" PRId64 "\n"
                  "individuals without calls (Q kept at its start): %" PRId64 "\n",
                  res.constant_markers, res.individuals_without_calls);
    // The length at this point marks where the held-fixed lines end; the caller cuts the text
    // there to print them separately.
    std::string text = line;
    *held_end = text.size();
    std::snprintf(line, sizeof line,
                  "final log-likelihood: %.6f\niterations: %d (updates: %" PRId64 ")%s\nfit time: %.3fs\n"
                  "wall time: %.3fs\n",
                  res.loglik, res.iterations, res.updates, res.converged ? ", converged" : ", not converged",
                  res.seconds, wall);
    return text + line;
}

std::string admixture_result_lines(const FitResult &res)
{
    char line[256];
    std::snprintf(line, sizeof line, "Loglikelihood: %.6f\n%s %d iterations (%.3f sec)\n", res.loglik,
                  res.converged ? "Converged in" : "Not converged after", res.iterations, res.seconds);
    return line;
}

}  // namespace tarnix
