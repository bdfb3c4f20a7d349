// The ancestry bar chart: one stacked bar per individual, one panel per K
// stacked vertically, individuals grouped by population with the names
// under the groups (or numbers and a key of the names when the names would
// collide), each aligned component in its fixed colour, a legend beside
// each panel and a tooltip on every bar.
#ifndef TARNIX_REPORT_BARPLOT_SVG_H
#define TARNIX_REPORT_BARPLOT_SVG_H

#include <cstddef>
#include <string>
#include <vector>

#include "ancestry_matrix.h"
#include "figure_options.h"
#include "plot_text.h"

namespace tarnix {

struct BarplotInput {
    std::vector<int> k_values;           // one panel per entry, top to bottom
    std::vector<int> modes;              // per panel: which mode of its K it draws (from 1); empty or 0: none
    std::vector<std::string> captions;   // per panel: a line above it (e.g. the mode's runs); may be empty
    std::vector<AncestryMatrix> se;      // per panel: standard errors of q, shown in the tooltips; empty matrix or none: no errors
    std::vector<AncestryMatrix> q;       // per panel, components aligned across K
    std::vector<std::string> populations;  // per individual (input order); "" everywhere: no groups
    std::vector<std::string> ids;        // per individual, shown in its bar's tooltip; may be empty
    size_t sort_panel = 0;               // the panel whose Q orders individuals within a group
    size_t sort_component = kDominant;   // the component of it that does, or each one's largest
    // Group order, colours, size, font and title (plot_k is the caller's:
    // it chooses the panels).
    FigureOptions figure;
    static constexpr size_t kDominant = static_cast<size_t>(-1);
};

// One row of a panel's legend: a component, the populations whose mean
// share of it is larger than of any other component, and its mean share
// over every individual.
struct LegendEntry {
    size_t component = 0;
    std::vector<std::string> populations;  // in the order the groups are drawn
    double mean_share = 0;
};

// The legend rows of `panel`, one per component in colour order.
std::vector<LegendEntry> barplot_legend(const BarplotInput &input, size_t panel);

// The names of the groups in the order they are drawn: those of
// input.figure.group_order first, in its order, then the others in the
// order of their first individual.
std::vector<std::string> drawn_group_names(const BarplotInput &input);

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
    double legend_left = 0;  // x of the legend swatches, right of the plot
    double scale = 1;        // font size / the default's: every text and its margins grow with it
    // Groups are labelled by number under the bars and named whole in a key
    // below them, the legend naming them by number too: chosen when the
    // names themselves would collide, leave the figure or overflow a
    // legend row.
    bool numbered = false;
    std::vector<PlacedText> group_labels;  // under the last panel: names, or numbers
    std::vector<PlacedText> key;           // the key's lines ("3. name"); empty unless numbered
    std::vector<PlacedText> title;         // the title's lines; none for an empty title
    double legend_heading_y = 0;           // baseline of the legend's heading, under a title too wide beside it
    std::vector<std::string> colours;      // of each component, repeating; from the figure options or palette.h
    std::string colour(size_t k) const { return colours[k % colours.size()]; }
    // y of the top of component k's swatch in `panel`'s legend; swatches are
    // legend_swatch() units square.
    double legend_row(size_t panel, size_t k, size_t K) const;
    double legend_swatch(size_t K) const;
    double bar_width() const { return order.empty() ? 0 : plot_width / static_cast<double>(order.size()); }
    double bar_left(size_t position) const { return plot_left + bar_width() * static_cast<double>(position); }
    double panel_top(size_t panel) const { return panel_top0 + static_cast<double>(panel) * (panel_height + panel_gap); }
};

// Groups appear in drawn_group_names' order; within
// a group, individuals are sorted by the component that is largest in them
// (components ranked by the group's mean share in the sort panel), then by
// that share, largest first, so each group reads as a smooth gradient; or,
// with sort_component, by that component's share, largest first. The
// same order holds in every panel, so a column is one individual throughout.
// The figure is input.figure's size when given (panels share the height
// left by the text, at least kMinPanelHeight each, the figure taller
// otherwise), else sized for the individuals. Names are placed level
// when they fit their group, else turned; no two labels overlap and none
// leaves the figure, or the names go to the key.
// Needs: at least one panel; every q has populations.size() rows.
constexpr double kMinPanelHeight = 24;
BarplotLayout layout_barplot(const BarplotInput &input);

// The SVG document (no XML declaration, so it can also be inlined in HTML).
// Every population name is escaped.
std::string render_barplot_svg(const BarplotInput &input, const BarplotLayout &layout);

}  // namespace tarnix

#endif
