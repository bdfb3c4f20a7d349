#include "interrupt_report.h"

#include <csignal>
#include <cstring>

#include <unistd.h>

namespace tarnix {

namespace {

volatile sig_atomic_t outputs_complete = 0;

// Only async-signal-safe calls: write(), signal(), raise().
void on_signal(int sig)
{
    const char *name = sig == SIGINT ? "SIGINT" : "SIGTERM";
    const char *head = outputs_complete ? "tarnix: stopped by " : "tarnix: interrupted by ";
    const char *tail = outputs_complete ? " after the run finished and wrote its files\n" : " before the run finished\n";
    ssize_t ignored = write(STDERR_FILENO, head, strlen(head));
    ignored = write(STDERR_FILENO, name, strlen(name));
    ignored = write(STDERR_FILENO, tail, strlen(tail));
    (void)ignored;
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void report_interrupts()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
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
