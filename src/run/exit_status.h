// The one map from a run's outcome to the process's exit status.
#ifndef TARNIX_RUN_EXIT_STATUS_H
#define TARNIX_RUN_EXIT_STATUS_H

#include "status.h"

namespace tarnix {

// 0 for success, 2 for a usage error (a flag or its value), 1 for every
// other failure (input, output, memory, ...).
inline int exit_status(const Status &s) { return s.ok() ? 0 : s.code() == StatusCode::usage ? 2 : 1; }

}  // namespace tarnix

#endif
