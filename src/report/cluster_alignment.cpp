/*
 * Puts the columns of Q matrices into comparable order and measures how alike the matrices then
 * are. The core is match_columns, which turns squared column distances into an assignment problem;
 * its orders list source columns, and reorder_columns applies them. align_repeats matches runs of
 * one K to a chosen best run, then compares pairs to group them into modes. chain_across_k matches
 * each result to its already reordered predecessor.
 */
#include "cluster_alignment.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "hungarian.h"

namespace tarnix {

// Both matrices need the same shape, since b is read at a's indices. Two simplex rows differ by at
// most 2 in squared distance, hence the 2 I: with one individual, (1, 0) against (0, 1) gives ss =
// 2 and similarity 0.
double gprime_similarity(const AncestryMatrix &a, const AncestryMatrix &b)
{
    double ss = 0.0;
    for (size_t x = 0; x < a.values.size(); x++) {
        const double d = a.values[x] - b.values[x];
        ss += d * d;
    }
    // Without individuals the division below would be 0 / 0.
    if (a.individuals == 0) return 1.0;
    return 1.0 - std::sqrt(ss) / std::sqrt(2.0 * static_cast<double>(a.individuals));
}

std::vector<size_t> match_columns(const AncestryMatrix &reference, const AncestryMatrix &run)
{
    const size_t kr = reference.components, k = run.components;
    if (kr > k) {
        // Fewer columns than the reference: each run column goes to its
        // matched reference column, and the run keeps the reference's order.
        AncestryMatrix swapped_ref = run, swapped_run = reference;
        // The swapped call has no more reference columns than run columns, so it recurses only
        // once. Its first k entries name the reference column each run column matched: inverse {2,
        // 0, 1} with k = 2 gives order {1, 0}.
        const std::vector<size_t> inverse = match_columns(swapped_ref, swapped_run);
        std::vector<size_t> order(k);
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return inverse[a] < inverse[b]; });
        return order;
    }
    std::vector<double> cost(kr * k, 0.0);
    for (size_t i = 0; i < run.individuals; i++)
        for (size_t c = 0; c < kr; c++)
            for (size_t d = 0; d < k; d++) {
                const double diff = reference.at(i, c) - run.at(i, d);
                cost[c * k + d] += diff * diff;
            }
    std::vector<size_t> order = min_cost_assignment(cost, kr, k);
    std::vector<bool> taken(k, false);
    for (size_t c : order) taken[c] = true;
    // With k = 3 and an assignment of {2, 0}, column 1 is left over and the order becomes {2, 0,
    // 1}.
    for (size_t d = 0; d < k; d++)
        if (!taken[d]) order.push_back(d);
    return order;
}

std::vector<size_t> compose_orders(const std::vector<size_t> &first, const std::vector<size_t> &second)
{
    std::vector<size_t> out(second.size());
    // `second` indexes the result of `first`, so the lookup runs from the inside out: {2, 0, 1}
    // then {1, 2, 0} gives {0, 1, 2}.
    for (size_t c = 0; c < second.size(); c++) out[c] = first[second[c]];
    return out;
}

RepeatAlignment align_repeats(const std::vector<AncestryMatrix> &runs, size_t best, double threshold)
{
    const size_t n = runs.size();
    RepeatAlignment out;
    out.orders.resize(n);
    out.similarity.resize(n);
    for (size_t r = 0; r < n; r++) {
        out.orders[r] = match_columns(runs[best], runs[r]);
        out.similarity[r] = gprime_similarity(runs[best], reorder_columns(runs[r], out.orders[r]));
    }
    // Pairs are compared after their own best matching, not through the best
    // run: two runs far from the best can still agree with each other.
    std::vector<size_t> group(n);
    std::iota(group.begin(), group.end(), 0);
    auto root = [&](size_t x) {
        while (group[x] != x) x = group[x] = group[group[x]];
        return x;
    };
    for (size_t a = 0; a < n; a++)
        for (size_t b = a + 1; b < n; b++) {
            const double s = a == best ? out.similarity[b]
                             : b == best ? out.similarity[a]
                                         : gprime_similarity(runs[a], reorder_columns(runs[b], match_columns(runs[a], runs[b])));
            // Joining whole groups makes modes transitive: if a matches b and b matches c, all
            // three share a mode even when a and c fall below the threshold.
            if (s >= threshold) group[root(b)] = root(a);
        }
    const size_t none = n;
    std::vector<size_t> label(n, none);
    out.mode.assign(n, 0);
    // Must precede the next line, which would index empty vectors.
    if (n == 0) return out;
    // Labelling the best run's group before the loop gives it mode 0 whatever its index.
    label[root(best)] = out.modes++;
    for (size_t r = 0; r < n; r++) {
        const size_t g = root(r);
        if (label[g] == none) label[g] = out.modes++;
        out.mode[r] = label[g];
    }
    return out;
}

std::vector<std::vector<size_t>> chain_across_k(const std::vector<AncestryMatrix> &by_k)
{
    std::vector<std::vector<size_t>> orders(by_k.size());
    for (size_t x = 0; x < by_k.size(); x++) {
        if (x == 0) {
            orders[0].resize(by_k[0].components);
            std::iota(orders[0].begin(), orders[0].end(), 0);
            continue;
        }
        // Matching against the raw predecessor would lose the order built up over the earlier
        // results.
        const AncestryMatrix previous = reorder_columns(by_k[x - 1], orders[x - 1]);
        orders[x] = match_columns(previous, by_k[x]);
    }
    return orders;
}

}  // namespace tarnix
