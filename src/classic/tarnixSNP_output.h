// The EM loop with its output schedule, trace file and stopping rules, and
// the naming of the Q files.
#ifndef TARNIX_TARNIXSNP_OUTPUT_H
#define TARNIX_TARNIXSNP_OUTPUT_H

#include <cstdint>
#include <string>

#include "genotype.h"

// Name of a Q file: "Q<K><index, at least 4 digits>.txt" for index >= 0.
// For index < 0 the final result file: genofn with "_result.txt" in place of
// the extension of its last path component (the text from that component's
// last '.', a leading '.' excluded), or appended when it has none.
std::string qfile_name(int32_t K, const char *genofn, int32_t index);

// Percent of MaxIter (> 0) that i iterations make, rounded half away from 0.
int32_t percent_done(int32_t i, int64_t MaxIter);

// Runs up to MaxIter EM iterations from P and the current Q (Q; Q2 is the
// other matrix, its content unused). Keeps "loglike<K>.txt" up to date,
// writes Q files at iteration 0 and every step-th iteration (with P to
// "cP.txt" when printP > 0), stops early by the convergence rule, and ends
// with the final result file. Needs step >= 1 when MaxIter >= 2 and L with
// MaxIter + 1 entries. Returns only when every file was written; a trace
// file that cannot be created or written ends the process with status 255.
void em_loop(genomat G, int32_t *pure, double **P, double **Q, double **Q2, const double *total, double *W,
             double *num, double *den, double *L, char **ids, const char *genofn, int32_t K, int64_t M, int64_t I,
             int64_t MaxIter, int32_t step, int32_t printP);

#endif
