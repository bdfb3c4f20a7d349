// How much memory this process can be given at most: the machine's memory
// and swap, lowered by the process's address-space and data-size limits.
// A run that needs more cannot finish, however its allocations are spread.
#ifndef TARNIX_MEMORY_LIMIT_H
#define TARNIX_MEMORY_LIMIT_H

#include <cstdint>

// Bytes: min(physical memory + swap, RLIMIT_AS, RLIMIT_DATA). UINT64_MAX
// when none of them can be determined.
uint64_t obtainable_memory();

// a * b and a + b held at UINT64_MAX instead of wrapping, for size sums
// whose only use is the comparison with obtainable_memory().
uint64_t sat_mul(uint64_t a, uint64_t b);
uint64_t sat_add(uint64_t a, uint64_t b);

#endif
