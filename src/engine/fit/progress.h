// How a fit reports its progress: the front-end decides where lines go
// (terminal, log file); the engine never prints.
#ifndef TARNIX_ENGINE_PROGRESS_H
#define TARNIX_ENGINE_PROGRESS_H

#include <cstdio>
#include <string>

#include "status.h"

namespace tarnix {

struct IterationReport {
    int iteration = 0;      // 0: the start values
    double loglik = 0.0;    // log-likelihood of the current estimate
    double change = 0.0;    // gain over the previous iteration (0 at iteration 0)
    double seconds = 0.0;   // since the fit began
    bool undone = false;    // the accelerated step lowered the likelihood and was replaced by the plain update
};

// The iteration's line as the logs and the terminal show it, newline included.
inline std::string iteration_line(const IterationReport &r)
{
    char b[160];
    std::snprintf(b, sizeof b, "iter %5d  loglik %.6f  change %.6g  elapsed %.2fs%s\n", r.iteration, r.loglik,
                  r.change, r.seconds, r.undone ? "  (extrapolation undone)" : "");
    return b;
}

class ProgressSink {
  public:
    virtual ~ProgressSink() = default;
    // Once per iteration, in order.
    virtual void iteration(const IterationReport &r) = 0;
    // A free-text line about the fit (start values tried, for instance).
    virtual void note(const std::string &line) { (void)line; }
    // Asked after every iteration's report: an error stops the fit at once
    // and fit() returns it (an interrupt, a caller's time limit). The
    // estimate is not delivered then; a checkpoint already written stays.
    virtual Status keep_going() { return Status(); }
};

}  // namespace tarnix

#endif
