// Where a run's words go. The run pipeline never prints: each front-end
// says what standard output and standard error are (the terminal; rank 0
// of an MPI job; a Python caller's callback), and how a stop is held off
// while outputs are renamed into place.
#ifndef TARNIX_RUN_RUN_CONSOLE_H
#define TARNIX_RUN_RUN_CONSOLE_H

#include <string>

#include "status.h"

namespace tarnix {

class RunConsole {
  public:
    virtual ~RunConsole() = default;
    // Text for standard output, newlines included, shown at once.
    virtual void print(const std::string &text) = 0;
    // One diagnostic line for standard error (no program name, no newline).
    virtual void error(const std::string &line) = 0;
    // A progress line of an analysis's fits (no newline), a few a second:
    // for a person watching, so a front-end shows it where one looks (the
    // terminal) and drops it elsewhere; the logs hold every iteration.
    virtual void progress(const std::string &line) { (void)line; }
    // Bracket the renames of one group of outputs (a fit's Q, P and log):
    // a stop between two renames would leave a new file beside an older
    // one, so the front-end holds signals off from begin to end;
    // outputs_complete() says every output is in place.
    virtual void outputs_begin() {}
    virtual void outputs_complete() {}
    virtual void outputs_end() {}
    // Asked between iterations of an analysis's fits: an error (an
    // interrupt the front-end has held for this moment) stops the analysis
    // in order, the K done so far kept.
    virtual Status keep_going() { return Status(); }
};

}  // namespace tarnix

#endif
