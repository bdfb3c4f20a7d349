// The ancestry proportions of one run as the report code sees them: one row
// per individual, one column per ancestry component, each row on the simplex
// (ADMIXTURE's .Q layout).
#ifndef TARNIX_REPORT_ANCESTRY_MATRIX_H
#define TARNIX_REPORT_ANCESTRY_MATRIX_H

#include <cstddef>
#include <string>
#include <vector>

namespace tarnix {

struct AncestryMatrix {
    size_t individuals = 0;
    size_t components = 0;       // K
    std::vector<double> values;  // individuals x components, row-major

    AncestryMatrix() = default;
    AncestryMatrix(size_t n, size_t k) : individuals(n), components(k), values(n * k, 0.0) {}

    double at(size_t i, size_t k) const { return values[i * components + k]; }
    double &at(size_t i, size_t k) { return values[i * components + k]; }
};

// The matrix with its columns reordered: column c of the result is column
// order[c] of `q`. `order` must be a permutation of 0..K-1.
AncestryMatrix reorder_columns(const AncestryMatrix &q, const std::vector<size_t> &order);

// The text of an ADMIXTURE-style .Q file: one line per individual, the K
// proportions in "%.6f" separated by single spaces.
std::string format_q_text(const AncestryMatrix &q);

}  // namespace tarnix

#endif
