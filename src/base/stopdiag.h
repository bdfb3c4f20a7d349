// The diagnostic of a failed input check ("stop"): one report on stderr that
// names the operation, quotes the failed condition and points at the place
// in the input file, then a fixed exit status.
#ifndef TARNIX_STOPDIAG_H
#define TARNIX_STOPDIAG_H

#include <cstdint>

// Exit status of every stop; documented in the README.
constexpr int STOP_STATUS = 2;

// Prints, on stderr:
//   tarnix: <func>: check failed: <cond>
//     in file <file>, line <line>[, column <col>]: <why>
// and exits with STOP_STATUS. `line` and `col` count from 1; pass 0 for a
// place that has no line (or no column). `file` and `why` may be null.
[[noreturn]] void stop_at(const char *func, const char *cond, const char *file, int64_t line,
                          int64_t col, const char *why);

#endif
