// Reading a contiguous range of marker rows from a PLINK .bed file: the one
// .bed reader, for a process that holds only its share of the markers (the
// MPI mode: it seeks to its rows and reads nothing else, so no process ever
// holds the whole matrix) and, with the range of every row, for
// read_bed_matrix(); so a damaged file gets the same message either way.
#ifndef TARNIX_BED_RANGE_H
#define TARNIX_BED_RANGE_H

#include <cstddef>
#include <string>

#include "genotype_store.h"
#include "status.h"

namespace tarnix {

// Reads rows [first, first + count) of `bed_path`, a SNP-major .bed file of
// n_markers rows of n_individuals genotypes (the counts of its .bim and .fam),
// into *out (count rows; padding bits cleared). The file's magic bytes and its
// exact size (3 + n_markers * ceil(n_individuals / 4)) are checked, so a
// truncated file fails on every process, not only on the one holding the end.
// Needs first + count <= n_markers. On error *out is left empty and the
// status names the file.
Status read_bed_rows(const std::string &bed_path, size_t n_individuals, size_t n_markers, size_t first,
                     size_t count, PackedGenotypes *out);

}  // namespace tarnix

#endif
