/*
 * Draws a matrix of correlations between individuals as a heatmap, and averages the same matrix by
 * group. Both functions reach it through the layout's order, so position p on an axis is
 * individual order[p], and both leave out the diagonal and NaN. The renderer averages runs of
 * positions into cells, gathers the cells by colour bin into one path per bin, and then paints
 * group lines, names, frame and colour scale in that order, since later SVG elements cover earlier
 * ones.
 */
#include "heatmap_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "format_number.h"
#include "markup.h"

namespace tarnix {

namespace {
constexpr double kSide = kHeatmapSide, kLeft = kHeatmapLeft, kTop = kHeatmapTop, kRight = 90, kBottom = 20;
// Odd, so that the middle bin, 10, is pure white.
constexpr int kBins = 21;
// Group names in the left margin: the longest that fits at 11 px, and the
// least distance between two names' rows.
constexpr size_t kLabelChars = 13;
constexpr double kLabelGap = 12;

// Colour of bin b of kBins: blue, white in the middle, red.
std::string bin_colour(int b)
{
    const double t = (b - (kBins - 1) / 2.0) / ((kBins - 1) / 2.0);  // -1..1
    const double blue[3] = {33, 102, 172}, red[3] = {178, 24, 43};
    const double *end = t < 0 ? blue : red;
    const double f = std::fabs(t);
    char s[8];
    // Each channel moves from 255 towards the end colour by the fraction f. Bin 5 has t = -0.5 and
    // becomes #90b3d6. The buffer holds exactly the seven characters and the terminator.
    std::snprintf(s, sizeof s, "#%02x%02x%02x", static_cast<int>(std::lround(255 + (end[0] - 255) * f)),
                  static_cast<int>(std::lround(255 + (end[1] - 255) * f)),
                  static_cast<int>(std::lround(255 + (end[2] - 255) * f)));
    return s;
}
}  // namespace

std::vector<double> group_mean_correlation(const std::vector<double> &corr, const BarplotLayout &L)
{
    const size_t I = L.order.size(), G = L.groups.size();
    std::vector<double> sum(G * G, 0.0), n(G * G, 0.0);
    // Group index by position on the axis, not by individual. Positions outside the spans would
    // stay in group 0, so the spans have to cover the whole order.
    std::vector<size_t> group_at(I);
    for (size_t g = 0; g < G; g++)
        for (size_t p = L.groups[g].first; p < L.groups[g].first + L.groups[g].count; p++) group_at[p] = g;
    for (size_t a = 0; a < I; a++)
        for (size_t b = 0; b < I; b++) {
            const double v = corr[L.order[a] * I + L.order[b]];
            if (a == b || std::isnan(v)) continue;
            sum[group_at[a] * G + group_at[b]] += v;
            n[group_at[a] * G + group_at[b]] += 1;
        }
    // A pair of groups without a usable value gets NaN, not 0, for example a group of one
    // individual against itself.
    for (size_t x = 0; x < G * G; x++) sum[x] = n[x] > 0 ? sum[x] / n[x] : std::nan("");
    return sum;
}

std::string render_heatmap_svg(const std::vector<double> &corr, const BarplotLayout &L, int K, double scale,
                               size_t max_cells)
{
    const size_t I = L.order.size();
    // At least one cell, so that the division below is defined even for an empty layout.
    const size_t cells = std::max<size_t>(1, std::min(I, max_cells));
    const double cell = kSide / static_cast<double>(cells);
    // First position of cell c. The integer division spreads a remainder evenly: 400 individuals
    // in 160 cells start at 0, 2, 5, 7, 10, so runs of two and three alternate and no position is
    // lost or used twice.
    auto start = [&](size_t c) { return c * I / cells; };
    const double W = kLeft + kSide + kRight, H = kTop + kSide + kBottom;
    std::vector<std::string> paths(kBins);
    for (size_t r = 0; r < cells; r++)
        for (size_t c = 0; c < cells; c++) {
            double sum = 0, n = 0;
            for (size_t a = start(r); a < start(r + 1); a++)
                for (size_t b = start(c); b < start(c + 1); b++) {
                    const double v = corr[L.order[a] * I + L.order[b]];
                    if (a != b && !std::isnan(v)) sum += v, n += 1;
                }
            // Cells without a value stay background white, as on the diagonal when a cell is one
            // individual.
            if (n == 0) continue;
            // The clamp keeps the bin index within 0..20, and scale must be above 0. With scale
            // 0.1, a mean of 0.03 becomes v = 0.3 and falls in bin 13.
            const double v = std::max(-1.0, std::min(1.0, sum / n / scale));
            const int bin = static_cast<int>(std::lround((v + 1) / 2 * (kBins - 1)));
            // Squares are 0.3 units larger than their spacing, so neighbours overlap and no thin
            // gaps show between them.
            paths[static_cast<size_t>(bin)] += "M" + svg_number(kLeft + cell * static_cast<double>(c)) + " " +
                                               svg_number(kTop + cell * static_cast<double>(r)) + "h" +
                                               svg_number(cell + 0.3) + "v" + svg_number(cell + 0.3) + "h" +
                                               svg_number(-cell - 0.3) + "z";
        }
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + svg_number(W) + "\" height=\"" +
                    svg_number(H) + "\" viewBox=\"0 0 " + svg_number(W) + " " + svg_number(H) +
                    "\" font-family=\"DejaVu Sans, Liberation Sans, Arial, sans-serif\" font-size=\"11\">\n";
    s += "<title>Correlation of residuals, K=" + std::to_string(K) + "</title>\n";
    s += "<rect x=\"0\" y=\"0\" width=\"" + svg_number(W) + "\" height=\"" + svg_number(H) + "\" fill=\"#ffffff\"/>\n";
    s += "<text x=\"" + svg_number(kLeft) + "\" y=\"18\" font-size=\"13\">Correlation of residuals, K=" +
         std::to_string(K) + "</text>\n";
    s += "<g class=\"heatmap\" data-k=\"" + std::to_string(K) + "\" shape-rendering=\"crispEdges\">\n";
    for (int b = 0; b < kBins; b++)
        if (!paths[static_cast<size_t>(b)].empty())
            s += "<path fill=\"" + bin_colour(b) + "\" d=\"" + paths[static_cast<size_t>(b)] + "\"/>\n";
    s += "</g>\n";
    // Group boundaries and names, at the cells where the groups begin.
    double last_label = -kLabelGap;
    // Lines and names use the exact position, not a cell's edge: position 100 of 400 lies 120
    // units from the corner.
    auto pos = [&](size_t position) { return kSide * static_cast<double>(position) / static_cast<double>(I); };
    for (size_t g = 0; g < L.groups.size(); g++) {
        const GroupSpan &span = L.groups[g];
        // The first group begins at the frame, which serves as its line.
        if (g > 0) {
            const double x = pos(span.first);
            s += "<line x1=\"" + svg_number(kLeft + x) + "\" y1=\"" + svg_number(kTop) + "\" x2=\"" + svg_number(kLeft + x) +
                 "\" y2=\"" + svg_number(kTop + kSide) + "\" stroke=\"#333333\" stroke-width=\"0.6\"/>\n";
            s += "<line x1=\"" + svg_number(kLeft) + "\" y1=\"" + svg_number(kTop + x) + "\" x2=\"" +
                 svg_number(kLeft + kSide) + "\" y2=\"" + svg_number(kTop + x) +
                 "\" stroke=\"#333333\" stroke-width=\"0.6\"/>\n";
        }
        if (span.name.empty()) continue;
        // A name goes where its group's rows are, unless the last name
        // drawn is still in the way; one too long for the margin is cut,
        // whole in its hover title.
        const double mid = pos(span.first) + pos(span.count) / 2;
        // With 480 individuals in groups of five, the middles lie at 2.5, 7.5, 12.5 and 17.5; the
        // first and fourth names are drawn and the two between are skipped. This relies on groups
        // coming in order of position.
        if (mid - last_label < kLabelGap) continue;
        last_label = mid;
        // The name is cut before it is escaped, so that the cut cannot fall inside a character
        // reference.
        const std::string shown = shorten(span.name, kLabelChars);
        s += "<text x=\"" + svg_number(kLeft - 6) + "\" y=\"" + svg_number(kTop + mid + 4) + "\" text-anchor=\"end\">" +
             (shown == span.name ? "" : "<title>" + escape_markup(span.name) + "</title>") + escape_markup(shown) +
             "</text>\n";
    }
    s += "<rect x=\"" + svg_number(kLeft) + "\" y=\"" + svg_number(kTop) + "\" width=\"" + svg_number(kSide) +
         "\" height=\"" + svg_number(kSide) + "\" fill=\"none\" stroke=\"#333333\"/>\n";
    // Colour scale.
    const double bx = kLeft + kSide + 20, bh = kSide / 2 / kBins;
    // The highest bin is at the top; the bar is half as tall as the heatmap.
    for (int b = 0; b < kBins; b++)
        s += "<rect x=\"" + svg_number(bx) + "\" y=\"" + svg_number(kTop + bh * (kBins - 1 - b)) + "\" width=\"14\" height=\"" +
             svg_number(bh + 0.3) + "\" fill=\"" + bin_colour(b) + "\"/>\n";
    // The end labels carry "at least" and "at most" signs because values beyond the scale share
    // the end colours.
    for (int t = -1; t <= 1; t++)
        s += "<text x=\"" + svg_number(bx + 18) + "\" y=\"" + svg_number(kTop + bh * kBins * (1 - t) / 2 + 4) + "\">" +
             (t > 0 ? "\xE2\x89\xA5" : t < 0 ? "\xE2\x89\xA4" : "") + format_number("%g", t * scale) + "</text>\n";
    s += "</svg>\n";
    return s;
}

}  // namespace tarnix
