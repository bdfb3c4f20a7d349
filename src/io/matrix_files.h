// The Q and P files of ADMIXTURE's layout: one row per individual (Q) or
// marker (P), K space-separated proportions with six decimals.
#ifndef TARNIX_MATRIX_FILES_H
#define TARNIX_MATRIX_FILES_H

#include <cstddef>
#include <string>
#include <vector>

#include "status.h"

namespace tarnix {

// Reads a matrix of `rows` lines of `cols` numbers in [0, 1] into *out
// (row-major). Errors name the file and line: a wrong field count, a field
// that is not a number in [0, 1], too few or too many lines (blank lines
// are not allowed either: they would shift every row after them).
Status read_matrix(const std::string &path, size_t rows, size_t cols, std::vector<double> *out);

// The file text of a row-major matrix: "%.6f" values separated by one
// space, one line per row.
std::string format_matrix(const std::vector<double> &values, size_t rows, size_t cols);

// format_matrix written atomically to `path`.
Status write_matrix(const std::string &path, const std::vector<double> &values, size_t rows, size_t cols);

}  // namespace tarnix

#endif
