/*
 * Draws ancestry proportions as an SVG of stacked bars, one panel for each entry of k_values, with
 * a legend beside each panel and group names at the bottom. layout_barplot runs first and settles
 * the order of individuals, the group spans and the sizes. render_barplot_svg then uses that one
 * order in every panel, so an individual keeps the same column from panel to panel, and calls
 * barplot_legend for each panel's legend. The input must be the one the layout was made from,
 * since the layout holds indices into it.
 */
#include "barplot_svg.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "format_number.h"
#include "markup.h"
#include "palette.h"

namespace tarnix {

namespace {
// Sizes in CSS pixels; chosen so that HapMap3-sized data (hundreds of
// individuals, K up to 8 or so) is readable on a laptop screen.
constexpr double kLeft = 56, kRight = 16, kTop = 28, kPanelHeight = 110, kPanelGap = 14;
constexpr double kLabelBand = 70;  // under the last panel, for population names
constexpr double kFontSize = 12;
constexpr double kLegendGap = 14, kLegendWidth = 250;  // right of the plot
constexpr double kLegendFont = 11;

// 100 individuals get the minimum of 480 pixels, 300 get 900, and 1000 stop at 1200, which leaves
// 1.2 pixels a bar.
double plot_width_for(size_t individuals)
{
    // Three pixels a bar up to a comfortable page width; narrower bars past it.
    return std::clamp(3.0 * static_cast<double>(individuals), 480.0, 1200.0);
}
}  // namespace

// Sorts individuals by group, then within the group, using the matrix of sort_panel alone. Expects
// one population name per individual; individuals with an empty name form a group like any other
// here.
BarplotLayout layout_barplot(const BarplotInput &input)
{
    BarplotLayout L;
    const size_t n = input.populations.size();
    const AncestryMatrix &q = input.q[input.sort_panel];

    // Groups are numbered in order of first appearance in the input, and that is also their order
    // in the plot; the map serves only for lookup, so its alphabetical order never shows.
    std::vector<std::string> group_names;
    std::map<std::string, size_t> group_of_name;
    std::vector<size_t> group(n);
    for (size_t i = 0; i < n; i++) {
        auto it = group_of_name.find(input.populations[i]);
        if (it == group_of_name.end()) {
            it = group_of_name.emplace(input.populations[i], group_names.size()).first;
            group_names.push_back(input.populations[i]);
        }
        group[i] = it->second;
    }
    const size_t K = q.components;
    // Rank of each component within each group: by the group's mean share.
    std::vector<std::vector<size_t>> rank(group_names.size(), std::vector<size_t>(K, 0));
    for (size_t g = 0; g < group_names.size(); g++) {
        // Holds sums, not means: all components of a group would be divided by the same count, so
        // the ranking is the same.
        std::vector<double> mean(K, 0.0);
        for (size_t i = 0; i < n; i++)
            if (group[i] == g)
                for (size_t k = 0; k < K; k++) mean[k] += q.at(i, k);
        std::vector<size_t> by(K);
        std::iota(by.begin(), by.end(), 0);
        std::stable_sort(by.begin(), by.end(), [&](size_t a, size_t b) { return mean[a] > mean[b]; });
        // Inverts the sorted list. Sums of 2.1, 0.6 and 3.3 give by = 2, 0, 1 and so ranks 1, 2,
        // 0: component 2 comes first in this group. Equal sums keep the lower component first.
        for (size_t r = 0; r < K; r++) rank[g][by[r]] = r;
    }
    // Each individual's largest component; on a tie the lower index stays, as only a strictly
    // larger share replaces it.
    std::vector<size_t> top(n, 0);
    for (size_t i = 0; i < n; i++)
        for (size_t k = 1; k < K; k++)
            if (q.at(i, k) > q.at(i, top[i])) top[i] = k;

    L.order.resize(n);
    std::iota(L.order.begin(), L.order.end(), 0);
    // A component index of K or more means that none was chosen, and the order falls back on each
    // individual's largest component.
    const size_t by = input.sort_component;
    // The group always decides first, which keeps each group in one unbroken stretch. Without a
    // chosen component, individuals who share a largest component stand together, the group's
    // leading component first, and the largest shares lead within each such block. The stable sort
    // leaves full ties in input order, so the same input gives the same picture.
    std::stable_sort(L.order.begin(), L.order.end(), [&](size_t a, size_t b) {
        if (group[a] != group[b]) return group[a] < group[b];
        if (by < K) return q.at(a, by) > q.at(b, by);
        const size_t ra = rank[group[a]][top[a]], rb = rank[group[b]][top[b]];
        if (ra != rb) return ra < rb;
        return q.at(a, top[a]) > q.at(b, top[b]);
    });
    // Walks the sorted order and opens a span whenever the name changes. Groups of 2 and 3
    // individuals give spans starting at 0 and 2. This relies on the sort having made each group
    // contiguous.
    for (size_t p = 0; p < n; p++) {
        const size_t g = group[L.order[p]];
        if (L.groups.empty() || L.groups.back().name != group_names[g])
            L.groups.push_back({group_names[g], p, 0});
        L.groups.back().count++;
    }

    L.plot_left = kLeft;
    L.plot_width = plot_width_for(n);
    L.panel_top0 = kTop;
    L.panel_height = kPanelHeight;
    // Captions need a line of their own above each panel.
    bool captions = false;
    // One caption that is not empty makes room above every panel, so the panels stay evenly
    // spaced.
    for (const std::string &c : input.captions) captions = captions || !c.empty();
    const double caption_band = captions ? 16 : 0;
    L.panel_top0 = kTop + caption_band;
    L.panel_gap = kPanelGap + caption_band;
    // The legend sits outside the plot area, so its width is added to the image: 300 individuals
    // give 56 + 900 + 14 + 250 + 16 = 1236 pixels.
    L.legend_left = kLeft + L.plot_width + kLegendGap;
    L.width = L.legend_left + kLegendWidth + kRight;
    const double panels = static_cast<double>(input.k_values.size());
    // There is one gap fewer than there are panels. Two panels with captions take 44 + 220 + 30 +
    // 70 = 364 pixels.
    L.height = L.panel_top0 + panels * kPanelHeight + (panels - 1) * L.panel_gap + kLabelBand;
    return L;
}

// Top edge of component k's swatch, centred in its row. Rows are 16 pixels high until K of them no
// longer fit the panel: at K=8 a row is 110 / 8 = 13.75 pixels, the swatch 10.75, and the offset
// within the row 1.5. The max with 1 avoids dividing by zero.
double BarplotLayout::legend_row(size_t panel, size_t k, size_t K) const
{
    const double row = std::min(16.0, panel_height / static_cast<double>(std::max<size_t>(K, 1)));
    return panel_top(panel) + row * static_cast<double>(k) + (row - legend_swatch(K)) / 2;
}

// Has to use the same row height as legend_row, or the swatches drift off centre. The floor of 3
// keeps them visible: at K=20 a row is 5.5 pixels and the swatch would otherwise be 2.5.
double BarplotLayout::legend_swatch(size_t K) const
{
    const double row = std::min(16.0, panel_height / static_cast<double>(std::max<size_t>(K, 1)));
    return std::max(3.0, std::min(11.0, row - 3));
}

// One entry per component, in component order, with its mean over all individuals. Each named
// group is listed under exactly one component, the one with its largest total, so a component that
// leads in no group has an empty list.
std::vector<LegendEntry> barplot_legend(const BarplotInput &input, size_t panel)
{
    const AncestryMatrix &q = input.q[panel];
    const size_t n = input.populations.size(), K = q.components;
    std::vector<std::string> names;
    std::map<std::string, size_t> index;
    std::vector<std::vector<double>> sums;
    for (size_t i = 0; i < n; i++) {
        auto it = index.find(input.populations[i]);
        if (it == index.end()) {
            it = index.emplace(input.populations[i], names.size()).first;
            names.push_back(input.populations[i]);
            sums.emplace_back(K, 0.0);
        }
        for (size_t k = 0; k < K; k++) sums[it->second][k] += q.at(i, k);
    }
    std::vector<LegendEntry> legend(K);
    for (size_t k = 0; k < K; k++) {
        legend[k].component = k;
        double total = 0;
        for (size_t i = 0; i < n; i++) total += q.at(i, k);
        // With no individuals the mean is set to 0 instead of dividing by zero.
        legend[k].mean_share = n > 0 ? total / static_cast<double>(n) : 0;
    }
    // A group without a name is the whole set drawn ungrouped: it says
    // nothing about where a component is found.
    for (size_t g = 0; g < names.size(); g++) {
        if (names[g].empty()) continue;
        // Sums serve as well as means within one group. On a tie max_element returns the first, so
        // the lower component gets the group.
        const size_t top = static_cast<size_t>(std::max_element(sums[g].begin(), sums[g].end()) - sums[g].begin());
        // With K = 0 there is no entry to add the name to, and top would still be 0.
        if (K > 0) legend[top].populations.push_back(names[g]);
    }
    return legend;
}

namespace {
std::string join(const std::vector<std::string> &parts, const char *sep)
{
    std::string s;
    for (size_t x = 0; x < parts.size(); x++) s += (x ? sep : "") + parts[x];
    return s;
}
}  // namespace

// Appends the elements in painting order, since later SVG elements cover earlier ones: background,
// then for each panel the bars, group lines, frame, labels, tooltips and legend, and last the
// group names. Each entry of k_values needs a matrix in input.q at the same index; modes, captions
// and se may be shorter or empty.
std::string render_barplot_svg(const BarplotInput &input, const BarplotLayout &L)
{
    std::string s;
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + svg_number(L.width) + "\" height=\"" +
         svg_number(L.height) + "\" viewBox=\"0 0 " + svg_number(L.width) + " " + svg_number(L.height) +
         "\" font-family=\"DejaVu Sans, Liberation Sans, Arial, sans-serif\" font-size=\"" + svg_number(kFontSize) +
         "\">\n";
    s += "<title>Ancestry proportions</title>\n";
    s += "<rect x=\"0\" y=\"0\" width=\"" + svg_number(L.width) + "\" height=\"" + svg_number(L.height) +
         "\" fill=\"#ffffff\"/>\n";
    s += "<text x=\"" + svg_number(L.plot_left) + "\" y=\"18\" font-size=\"14\">Ancestry proportions (" +
         std::to_string(L.order.size()) + " individuals)</text>\n";
    s += "<text x=\"" + svg_number(L.legend_left) + "\" y=\"18\" font-size=\"" + svg_number(kLegendFont) +
         "\">component: mean share, where highest</text>\n";
    const double bw = L.bar_width();
    for (size_t panel = 0; panel < input.k_values.size(); panel++) {
        const AncestryMatrix &q = input.q[panel];
        const double top = L.panel_top(panel), h = L.panel_height;
        // 0 stands for no mode: neither the attribute nor the label is written.
        const int mode = panel < input.modes.size() ? input.modes[panel] : 0;
        if (panel < input.captions.size() && !input.captions[panel].empty())
            s += "<text class=\"caption\" x=\"" + svg_number(L.plot_left) + "\" y=\"" + svg_number(top - 5) + "\">" +
                 escape_markup(input.captions[panel]) + "</text>\n";
        s += "<g class=\"panel\" data-k=\"" + std::to_string(input.k_values[panel]) + "\"" +
             (mode > 0 ? " data-mode=\"" + std::to_string(mode) + "\"" : std::string()) + " shape-rendering=\"crispEdges\">\n";
        // Each component is drawn as one path of all its bar pieces: far
        // fewer elements than one rectangle per piece, same picture.
        for (size_t k = 0; k < q.components; k++) {
            std::string d;
            for (size_t p = 0; p < L.order.size(); p++) {
                const size_t i = L.order[p];
                // The share already stacked under this piece. Summing from component 0 for each
                // piece keeps every path independent of the ones before it.
                double below = 0;
                for (size_t c = 0; c < k; c++) below += q.at(i, c);
                const double share = q.at(i, k);
                if (share <= 0) continue;
                // SVG y grows downwards, so the piece starts at its upper edge. With top 28,
                // height 110, 0.5 below and a share of 0.25, y0 is 55.5 and the piece is 27.5
                // high, ending at 83, the middle of the panel.
                const double y0 = top + h * (1.0 - below - share);
                // Bars overlap their right neighbour by a sliver so no
                // background shows between them at fractional widths.
                const double x0 = L.bar_left(p), w = bw + (p + 1 < L.order.size() ? 0.35 : 0.0);
                // One closed rectangle: right, down, back left, close. The path goes on to the
                // next bar with a new M.
                d += "M" + svg_number(x0) + " " + svg_number(y0) + "h" + svg_number(w) + "v" +
                     svg_number(h * share) + "h" + svg_number(-w) + "z";
            }
            s += "<path fill=\"" + component_colour(k) + "\" d=\"" + d + "\"/>\n";
        }
        s += "</g>\n";
        // Group boundaries: a white line between groups.
        for (size_t g = 1; g < L.groups.size(); g++) {
            const double x = L.bar_left(L.groups[g].first);
            s += "<line x1=\"" + svg_number(x) + "\" y1=\"" + svg_number(top) + "\" x2=\"" + svg_number(x) +
                 "\" y2=\"" + svg_number(top + h) + "\" stroke=\"#ffffff\" stroke-width=\"1.5\"/>\n";
        }
        s += "<rect x=\"" + svg_number(L.plot_left) + "\" y=\"" + svg_number(top) + "\" width=\"" +
             svg_number(L.plot_width) + "\" height=\"" + svg_number(h) +
             "\" fill=\"none\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
        s += "<text x=\"" + svg_number(L.plot_left - 8) + "\" y=\"" + svg_number(top + h / 2 + 4) +
             "\" text-anchor=\"end\">K=" + std::to_string(input.k_values[panel]) + "</text>\n";
        if (mode > 0)
            s += "<text x=\"" + svg_number(L.plot_left - 8) + "\" y=\"" + svg_number(top + h / 2 + 18) +
                 "\" text-anchor=\"end\" font-size=\"10\">mode " + std::to_string(mode) + "</text>\n";
        // A transparent column over each bar carries its tooltip: who it
        // is, the group, and every share, which the eye cannot read off.
        s += "<g class=\"tips\" data-k=\"" + std::to_string(input.k_values[panel]) + "\">\n";
        // Drawn after the bars so that these columns receive the pointer. A fill with zero opacity
        // still does so, whereas a fill of none would not by default.
        for (size_t p = 0; p < L.order.size(); p++) {
            const size_t i = L.order[p];
            // Without an id the tooltip gives the individual's position in the input, counted from
            // 1, not its place in the plot.
            std::string tip = i < input.ids.size() ? input.ids[i] : "individual " + std::to_string(i + 1);
            if (!input.populations[i].empty()) tip += " (" + input.populations[i] + ")";
            tip += "\nK=" + std::to_string(input.k_values[panel]) + ":";
            // Standard errors appear only if their matrix has the same shape as this panel's; this
            // also keeps the lookup below within bounds.
            const bool with_se = panel < input.se.size() && input.se[panel].individuals == q.individuals &&
                                 input.se[panel].components == q.components;
            for (size_t k = 0; k < q.components; k++)
                tip += " " + std::to_string(k + 1) + ": " + format_number("%.3f", q.at(i, k)) +
                       (with_se ? "\xC2\xB1" + format_number("%.3f", input.se[panel].at(i, k)) : "");
            s += "<rect x=\"" + svg_number(L.bar_left(p)) + "\" y=\"" + svg_number(top) + "\" width=\"" +
                 svg_number(bw) + "\" height=\"" + svg_number(h) + "\" fill=\"#000000\" fill-opacity=\"0\"><title>" +
                 escape_markup(tip) + "</title></rect>\n";
        }
        s += "</g>\n";
        const std::vector<LegendEntry> legend = barplot_legend(input, panel);
        const double sw = L.legend_swatch(q.components);
        // The text shrinks along with the swatch so that rows do not run into each other: 11
        // pixels normally, 4 when the swatch is 3.
        s += "<g class=\"legend\" data-k=\"" + std::to_string(input.k_values[panel]) + "\" font-size=\"" +
             svg_number(std::min(kLegendFont, sw + 1)) + "\">\n";
        for (const LegendEntry &e : legend) {
            const double y = L.legend_row(panel, e.component, q.components);
            const std::string where = join(e.populations, ", ");
            const std::string text = std::to_string(e.component + 1) + ": " +
                                     format_number("%.1f", 100 * e.mean_share) + "%" + (where.empty() ? "" : "  " + where);
            // The tooltip carries the full list of groups, because the visible text is shortened.
            // Shortening comes before escaping, so that an escape sequence is not cut in two.
            s += "<g class=\"legend-row\"><title>" +
                 escape_markup("component " + std::to_string(e.component + 1) + ", mean share " +
                               format_number("%.3f", e.mean_share) +
                               (where.empty() ? "" : "; highest in " + where)) +
                 "</title><rect class=\"swatch\" x=\"" + svg_number(L.legend_left) + "\" y=\"" + svg_number(y) +
                 "\" width=\"" + svg_number(sw) + "\" height=\"" + svg_number(sw) + "\" fill=\"" +
                 component_colour(e.component) + "\"/><text x=\"" + svg_number(L.legend_left + sw + 5) + "\" y=\"" +
                 svg_number(y + sw - 1) + "\">" + escape_markup(shorten(text, 40)) + "</text></g>\n";
        }
        s += "</g>\n";
    }
    // Population names under the last panel: level when the group is wide
    // enough for it, else turned to run downwards from the group's middle.
    const double base = L.panel_top(input.k_values.size() - 1) + L.panel_height;
    for (const GroupSpan &g : L.groups) {
        const double mid = L.bar_left(g.first) + bw * static_cast<double>(g.count) / 2.0;
        // An estimate, as no font metrics are at hand: 0.62 of the font size per byte. A
        // three-letter name needs about 22.3 pixels, so at 3 pixels a bar it is set level from 8
        // individuals up. Names with multi-byte characters are overestimated and turn sooner.
        const double text_width = 0.62 * kFontSize * static_cast<double>(g.name.size());
        const std::string name = escape_markup(g.name);
        // An ungrouped set has an empty name and gets no label.
        if (g.name.empty()) continue;
        if (text_width <= bw * static_cast<double>(g.count))
            s += "<text class=\"group\" x=\"" + svg_number(mid) + "\" y=\"" + svg_number(base + 16) +
                 "\" text-anchor=\"middle\">" + name + "</text>\n";
        else
            s += "<text class=\"group\" x=\"" + svg_number(mid) + "\" y=\"" + svg_number(base + 8) +
                 "\" transform=\"rotate(60 " + svg_number(mid) + " " + svg_number(base + 8) + ")\">" + name +
                 "</text>\n";
    }
    s += "</svg>\n";
    return s;
}

}  // namespace tarnix
