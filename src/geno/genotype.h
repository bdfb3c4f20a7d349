// The genotype code and its lookup tables, shared by every reader and kernel.
#ifndef TARNIX_GENOTYPE_H
#define TARNIX_GENOTYPE_H

#include <cstdint>

// One code per individual and marker: 0 = "1 1", 1 = "1 2", 2 = "2 2",
// 3 = "1 0", 4 = "2 0", 9 = "0 0". Only these six values are ever stored.
typedef int8_t geno_t;

constexpr geno_t GENO_MISSING = 9;

// Indexed by the code (0..9): non-missing alleles, frequency of allele 2
// among them, copies of allele 2. Entries 5..8 are zero.
extern const int32_t allelect[10];
extern const double freqmap[10];
extern const double wtfreqmap[10];

// The genotype matrix is its row index vector: I handles, row i addressing
// the M codes of individual i inside one row-major block of I * M bytes that
// entry 0 addresses. Any reader may fill it; the kernels only read it.
typedef geno_t **genomat;

#endif
