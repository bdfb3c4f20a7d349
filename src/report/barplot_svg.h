// The ancestry bar chart: one stacked bar per individual, one panel per K
// stacked vertically, individuals grouped by population with the names
// under the groups, each aligned component in its fixed colour.
#ifndef TARNIX_REPORT_BARPLOT_SVG_H
#define TARNIX_REPORT_BARPLOT_SVG_H

#include <cstddef>
#include <string>
#include <vector>

#include "ancestry_matrix.h"

namespace tarnix {

struct BarplotInput {
    std::vector<int> k_values;           // one panel per entry, top to bottom
    std::vector<AncestryMatrix> q;       // per panel, components aligned across K
    std::vector<std::string> populations;  // per individual (input order)
    size_t sort_panel = 0;               // the panel whose Q orders individuals within a group
};

// A run of neighbouring bars that share a population.
struct GroupSpan {
    std::string name;
    size_t first = 0, count = 0;  // positions (left to right)
};

// Where everything goes, in SVG user units (= CSS pixels at scale 1).
struct BarplotLayout {
    std::vector<size_t> order;  // individual drawn at each position, left to right
    std::vector<GroupSpan> groups;
    double width = 0, height = 0;
    double plot_left = 0, plot_width = 0;
    double panel_top0 = 0, panel_height = 0, panel_gap = 0;
    double bar_width() const { return order.empty() ? 0 : plot_width / static_cast<double>(order.size()); }
    double bar_left(size_t position) const { return plot_left + bar_width() * static_cast<double>(position); }
    double panel_top(size_t panel) const { return panel_top0 + static_cast<double>(panel) * (panel_height + panel_gap); }
};

// Groups appear in the order of their first individual in the input; within
// a group, individuals are sorted by the component that is largest in them
// (components ranked by the group's mean share in the sort panel), then by
// that share, largest first, so each group reads as a smooth gradient. The
// same order holds in every panel, so a column is one individual throughout.
// Needs: at least one panel; every q has populations.size() rows.
BarplotLayout layout_barplot(const BarplotInput &input);

// The SVG document (no XML declaration, so it can also be inlined in HTML).
// Every population name is escaped.
std::string render_barplot_svg(const BarplotInput &input, const BarplotLayout &layout);

}  // namespace tarnix

#endif
