// Lets a fuzz harness call the classic readers, which end the process on
// bad input, once per input in one process. The harness is linked with
// --wrap for exit, fopen, fclose and the C allocation functions: inside
// call_trapped() an exit() becomes an exception caught there, and whatever
// the call left open or allocated through those functions is released
// afterwards, so a million stops neither leak nor run out of descriptors.
// Outside call_trapped() every wrapped function is the real one.
#ifndef TARNIX_FUZZ_EXIT_TRAP_H
#define TARNIX_FUZZ_EXIT_TRAP_H

#include <functional>

// Runs f. Returns -1 when it returned, else the status it passed to exit().
int call_trapped(const std::function<void()> &f);

#endif
