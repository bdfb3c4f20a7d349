#include "hungarian.h"

#include <limits>

namespace tarnix {

// The shortest-augmenting-path form with row and column potentials
// (Jonker–Volgenant style): each row is added in turn and the assignment is
// repaired along the cheapest alternating path, which keeps it optimal for
// the rows added so far.
std::vector<size_t> min_cost_assignment(const std::vector<double> &cost, size_t rows, size_t cols)
{
    const double inf = std::numeric_limits<double>::infinity();
    // 1-based internally; index 0 is the virtual start of each search.
    std::vector<double> u(rows + 1, 0.0), v(cols + 1, 0.0);
    std::vector<size_t> owner(cols + 1, 0), way(cols + 1, 0);
    for (size_t r = 1; r <= rows; r++) {
        owner[0] = r;
        size_t c0 = 0;
        std::vector<double> minv(cols + 1, inf);
        std::vector<bool> used(cols + 1, false);
        do {
            used[c0] = true;
            const size_t r0 = owner[c0];
            double delta = inf;
            size_t c1 = 0;
            for (size_t c = 1; c <= cols; c++) {
                if (used[c]) continue;
                const double cur = cost[(r0 - 1) * cols + (c - 1)] - u[r0] - v[c];
                if (cur < minv[c]) {
                    minv[c] = cur;
                    way[c] = c0;
                }
                if (minv[c] < delta) {
                    delta = minv[c];
                    c1 = c;
                }
            }
            for (size_t c = 0; c <= cols; c++) {
                if (used[c]) {
                    u[owner[c]] += delta;
                    v[c] -= delta;
                } else {
                    minv[c] -= delta;
                }
            }
            c0 = c1;
        } while (owner[c0] != 0);
        do {
            const size_t c1 = way[c0];
            owner[c0] = owner[c1];
            c0 = c1;
        } while (c0 != 0);
    }
    std::vector<size_t> result(rows, 0);
    for (size_t c = 1; c <= cols; c++)
        if (owner[c] != 0) result[owner[c] - 1] = c - 1;
    return result;
}

}  // namespace tarnix
