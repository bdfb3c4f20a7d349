// The memory a whole run holds at once, checked before its matrices are
// made: a run that cannot have it fails at once with the allocation
// diagnostic instead of allocating row after row until the machine runs out.
#ifndef TARNIX_RUNMEMORY_H
#define TARNIX_RUNMEMORY_H

#include <cstdint>

// Bytes a run of K populations, M markers, I individuals and MaxIter
// iterations holds at its peak: the genotype block, P, both Q matrices, the
// factorisation's K x K table, the per-individual and per-marker vectors,
// the log-likelihood vector and the sweeps' scratch. An estimate from above
// that ignores the ID strings; held at UINT64_MAX instead of wrapping.
uint64_t run_memory_bytes(int32_t K, int64_t M, int64_t I, int64_t MaxIter);

// Returns when run_memory_bytes fits obtainable_memory(); otherwise reports
// through nrerror (status 1) how much the run needs and how much there is.
void check_run_memory(int32_t K, int64_t M, int64_t I, int64_t MaxIter);

#endif
