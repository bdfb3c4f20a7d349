// What the engine's front-ends do on SIGINT, SIGTERM or SIGBUS: the
// outputs are written only at the end of a run, each to a temporary name
// renamed when complete, so a stop part way leaves nothing that looks
// finished; the user still needs to be told that the run did not finish,
// and the exit status must say how it ended.
#ifndef TARNIX_APP_INTERRUPT_REPORT_H
#define TARNIX_APP_INTERRUPT_REPORT_H

#include <csignal>

namespace tarnix {

// From this call on, SIGINT and SIGTERM print one line on standard error
// ("tarnix: interrupted by SIGTERM before the run finished") and then end
// the process by the same signal, so the parent sees the usual status (130
// or 143 in a shell). Also reports truncated inputs, as below.
void report_interrupts();

// From this call on, the first SIGINT or SIGTERM is held for the run to
// act on between two steps (pending_interrupt() names it), with a line on
// standard error saying so; a second one ends the process at once, as
// report_interrupts() does. For an analysis across K, which then keeps the
// K it finished and says which they are. Also reports truncated inputs.
void hold_interrupts();

// The signal held by hold_interrupts(), or 0.
int pending_interrupt();

// Says "tarnix: interrupted by SIGINT before the run finished" and ends
// the process by `sig`, so that the parent sees the usual status.
[[noreturn]] void end_by_interrupt(int sig);

// From this call on, a read of a mapped input page that its file has lost
// (a .bed cut short or rewritten in place under the run: inputs are mapped,
// not copied) prints what happened and exits with status 1, like any other
// bad input, instead of ending the process by SIGBUS. For processes that
// keep SIGINT and SIGTERM as they are (those of an MPI job, which mpirun
// stops).
void report_truncated_inputs();

// While one lives, SIGINT and SIGTERM wait: the outputs of a run are
// renamed into place one after another, and a stop between two renames
// would leave a new Q beside an older P. A signal that arrived meanwhile is
// acted on when the guard ends; after complete() its message says that the
// run had finished and its files were written.
class DeferInterrupts {
  public:
    DeferInterrupts();
    ~DeferInterrupts();
    DeferInterrupts(const DeferInterrupts &) = delete;
    DeferInterrupts &operator=(const DeferInterrupts &) = delete;
    // Every output is in place.
    void complete();

  private:
    sigset_t saved_;
};

}  // namespace tarnix

#endif
