// The fast mode's std::terminate handler, shared by tarnix and tarnix-mpi.
#ifndef TARNIX_APP_UNCAUGHT_EXCEPTION_H
#define TARNIX_APP_UNCAUGHT_EXCEPTION_H

namespace tarnix {

// The last stop for an exception no caller caught, on any thread: memory
// or a thread the system would not give (an address-space limit, a
// cluster's h_vmem) ends the run as every other out-of-memory failure does,
// with "tarnix: out of memory" and status 1, not with SIGABRT and a core
// dump. Anything else is a fault of the program and still aborts.
[[noreturn]] void end_uncaught();

}  // namespace tarnix

#endif
