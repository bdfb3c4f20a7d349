// Optimal assignment (Hungarian method): the pairing of rows to columns of a
// cost matrix with the least total cost. Used to match the ancestry
// components of one run to those of another.
#ifndef TARNIX_REPORT_HUNGARIAN_H
#define TARNIX_REPORT_HUNGARIAN_H

#include <cstddef>
#include <vector>

namespace tarnix {

// `cost` is rows x cols, row-major, rows <= cols, every entry finite.
// Returns, for each row r, the column given to it: all distinct, and the sum
// of cost[r][result[r]] is the smallest over all such choices. Runs in
// O(rows^2 * cols); K is small, so this is never the cost of a run.
std::vector<size_t> min_cost_assignment(const std::vector<double> &cost, size_t rows, size_t cols);

}  // namespace tarnix

#endif
