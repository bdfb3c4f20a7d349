#include "interrupt_report.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <unistd.h>

#include "prefix_lock.h"

namespace tarnix {

namespace {

volatile sig_atomic_t outputs_complete = 0;
volatile sig_atomic_t held_signal = 0;

// Set by the first report. A second signal can arrive while it is being
// written (Ctrl-C pressed twice, or `timeout` signalling the child and then
// its whole group) and run this handler on another thread at the same
// time; its line would come out mixed into the first one's.
std::atomic_flag reporting = ATOMIC_FLAG_INIT;

// Only async-signal-safe calls: write(), unlink(), signal(), raise(), and a
// lock-free atomic flag.
void on_signal(int sig)
{
    // The first report ends the process by its signal.
    if (reporting.test_and_set()) return;
    const char *name = sig == SIGINT ? "SIGINT" : "SIGTERM";
    const char *head = outputs_complete ? "tarnix: stopped by " : "tarnix: interrupted by ";
    const char *tail = outputs_complete ? " after the run finished and wrote its files\n" : " before the run finished\n";
    ssize_t ignored = write(STDERR_FILENO, head, strlen(head));
    ignored = write(STDERR_FILENO, name, strlen(name));
    ignored = write(STDERR_FILENO, tail, strlen(tail));
    (void)ignored;
    // The lock's file would outlive the process and name it to the next run.
    remove_held_lock_file();
    signal(sig, SIG_DFL);
    raise(sig);
}

// A read of a mapped input page the file no longer has (BUS_ADRERR): the
// file was truncated or rewritten in place after it was opened. That is an
// input error, not a crash, and is reported as one; any other bus error is
// left to end the process as it would have.
void on_bus_error(int sig, siginfo_t *info, void *)
{
    if (info != nullptr && info->si_code == BUS_ADRERR) {
        const char *msg = "tarnix: an input file was truncated or rewritten while the run was reading it; the run "
                          "stopped before it finished (let the run end before rewriting its input)\n";
        ssize_t ignored = write(STDERR_FILENO, msg, strlen(msg));
        (void)ignored;
        remove_held_lock_file();
        _exit(1);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// The first signal is kept for the run; the second acts as on_signal.
void on_signal_held(int sig)
{
    if (held_signal != 0) {
        on_signal(sig);
        return;
    }
    held_signal = sig;
    const char *msg = sig == SIGINT ? "tarnix: SIGINT: stopping after the current iteration, keeping the K that are "
                                      "done (send it again to stop at once)\n"
                                    : "tarnix: SIGTERM: stopping after the current iteration, keeping the K that are "
                                      "done (send it again to stop at once)\n";
    ssize_t ignored = write(STDERR_FILENO, msg, strlen(msg));
    (void)ignored;
}

void install(void (*handler)(int))
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

void hold_interrupts()
{
    install(on_signal_held);
    report_truncated_inputs();
}

int pending_interrupt() { return held_signal; }

void end_by_interrupt(int sig)
{
    outputs_complete = 0;
    on_signal(sig);
    _exit(128 + sig);  // raise() returns only if the signal is blocked
}

void report_interrupts()
{
    install(on_signal);
    report_truncated_inputs();
}

void report_truncated_inputs()
{
    struct sigaction bus;
    memset(&bus, 0, sizeof bus);
    bus.sa_sigaction = on_bus_error;
    bus.sa_flags = SA_SIGINFO;
    sigemptyset(&bus.sa_mask);
    sigaction(SIGBUS, &bus, nullptr);
}

DeferInterrupts::DeferInterrupts()
{
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &saved_);
}

DeferInterrupts::~DeferInterrupts() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

void DeferInterrupts::complete() { outputs_complete = 1; }

}  // namespace tarnix
