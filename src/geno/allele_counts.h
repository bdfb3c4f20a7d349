// Per-marker allele counts of a packed genotype row: what the filters need
// (minor allele frequency, missing rate) and what the engine needs to find
// markers with a single observed allele.
#ifndef TARNIX_ALLELE_COUNTS_H
#define TARNIX_ALLELE_COUNTS_H

#include <cstddef>
#include <cstdint>

#include "genotype_store.h"

namespace tarnix {

struct AlleleCounts {
    int64_t first = 0;    // copies of allele1 (A1) among called genotypes
    int64_t second = 0;   // copies of allele2 (A2)
    int64_t missing = 0;  // individuals with no call

    int64_t called() const { return (first + second) / 2; }
    // Frequency of the less common allele among called copies; 0 when
    // nothing was called.
    double minor_frequency() const
    {
        const int64_t total = first + second;
        if (total == 0) return 0.0;
        const int64_t minor = first < second ? first : second;
        return static_cast<double>(minor) / static_cast<double>(total);
    }
};

// Counts one row of `n_individuals` codes in the .bed encoding. Padding bits
// of the last byte are ignored whatever they hold.
AlleleCounts count_alleles(const uint8_t *row, size_t n_individuals);

// The same for marker `marker` of the store.
inline AlleleCounts count_alleles(const PackedGenotypes &g, size_t marker)
{
    return count_alleles(g.row(marker), g.n_individuals());
}

// Counts a row over a subset of its individuals without copying it:
// `keep_mask` (bytes_per_row(n_individuals) bytes) holds 11 in the two bits
// of each individual to count and 00 elsewhere; n_dropped is the number of
// individuals with 00 among the first n_individuals.
AlleleCounts count_alleles_masked(const uint8_t *row, const uint8_t *keep_mask, size_t n_individuals, size_t n_dropped);

// Adds to missing_per_individual[i] (n_individuals entries) 1 for each
// individual i with no call in this row.
void add_missing_per_individual(const uint8_t *row, size_t n_individuals, int64_t *missing_per_individual);

}  // namespace tarnix

#endif
