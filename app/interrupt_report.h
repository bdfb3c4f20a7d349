// What the engine's front-end does on SIGINT or SIGTERM: the outputs are
// written only at the end of a run, each to a temporary name renamed when
// complete, so a stop part way leaves nothing that looks finished; the
// user still needs to be told that the run did not finish, and the exit
// status must say how it ended.
#ifndef TARNIX_APP_INTERRUPT_REPORT_H
#define TARNIX_APP_INTERRUPT_REPORT_H

namespace tarnix {

// From this call on, SIGINT and SIGTERM print one line on standard error
// ("tarnix: interrupted by SIGTERM before the run finished") and then end
// the process by the same signal, so the parent sees the usual status (130
// or 143 in a shell).
void report_interrupts();

}  // namespace tarnix

#endif
