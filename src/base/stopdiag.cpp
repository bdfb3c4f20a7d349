/*
 * Flushes stdout, writes a report to stderr from whichever details are given, then exits.
 */
#include "stopdiag.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

void stop_at(const char *func, const char *cond, const char *file, int64_t line, int64_t col,
             const char *why)
{
    // Whatever progress was printed must reach the user before the reason.
    fflush(stdout);
    fprintf(stderr, "tarnix: %s: check failed: %s\n", func, cond);
    // With both null the second line is left out; line and column print only beside a file name,
    // and the colon only when a reason follows it.
    if (file != nullptr || why != nullptr) {
        fprintf(stderr, "  ");
        if (file != nullptr) {
            fprintf(stderr, "in file %s", file);
            if (line > 0) fprintf(stderr, ", line %" PRId64, line);
            if (col > 0) fprintf(stderr, ", column %" PRId64, col);
            if (why != nullptr) fprintf(stderr, ": ");
        }
        if (why != nullptr) fprintf(stderr, "%s", why);
        fprintf(stderr, "\n");
    }
    exit(STOP_STATUS);
}
