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

// How the rows reach memory. Mapping shares the page cache's copy of the
// file (no copy, no fresh memory to fault in) but ties the store to the
// file: truncating it while the store lives raises SIGBUS on the next read.
// Copying reads the rows into memory of the store's own. The two give
// identical stores.
enum class BedLoad { map, copy };

// Reads rows [first, first + count) of `bed_path`, a SNP-major .bed file of
// n_markers rows of n_individuals genotypes (the counts of its .bim and .fam),
// into *out (count rows; padding bits cleared). The file's magic bytes and its
// exact size (3 + n_markers * ceil(n_individuals / 4)) are checked, so a
// truncated file fails on every process, not only on the one holding the end.
// Needs first + count <= n_markers. `load` is a preference: when the file
// cannot be mapped the rows are copied. When `rows_with_padding_calls` is
// given it receives the count of rows whose padding bits were not zero
// before they were cleared (see padding_verdict()). On error *out is left
// empty and the status names the file.
Status read_bed_rows(const std::string &bed_path, size_t n_individuals, size_t n_markers, size_t first,
                     size_t count, PackedGenotypes *out, BedLoad load = BedLoad::map,
                     size_t *rows_with_padding_calls = nullptr);

// What `rows` rows (of n_markers) whose padding bits hold something other
// than zero say about PREFIX.fam (n_individuals lines). plink writes zero
// padding, so such bits are most likely the genotypes of an individual the
// .fam lacks (a .fam one line short, or more, still fits the .bed's row
// size): more than a handful of such rows is an invalid_input error naming
// the .fam, the count and that cause; a few are noted in *note (left empty
// when there are none) and accepted, as stray bits from another writer.
Status padding_verdict(const std::string &prefix, size_t n_individuals, size_t n_markers, size_t rows,
                       std::string *note);

}  // namespace tarnix

#endif
