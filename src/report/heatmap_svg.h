// The residual correlations of --eval as a heatmap: individuals in the bar
// plot's order on both axes, groups marked, a diverging colour scale.
#ifndef TARNIX_REPORT_HEATMAP_SVG_H
#define TARNIX_REPORT_HEATMAP_SVG_H

#include <cstddef>
#include <string>
#include <vector>

#include "barplot_svg.h"

namespace tarnix {

// Where the cells lie, in SVG user units: a square of side kHeatmapSide
// whose top left corner is (kHeatmapLeft, kHeatmapTop).
constexpr double kHeatmapLeft = 110, kHeatmapTop = 40, kHeatmapSide = 480;

// `corr` is I x I (NaN where undefined), I = layout.order.size(). Cells are
// individuals when I is at most `max_cells`, else the means of runs of
// neighbouring individuals. Colours run from blue (-scale) through white
// (0) to red (+scale), clamped beyond. Group names (escaped) label the axes.
std::string render_heatmap_svg(const std::vector<double> &corr, const BarplotLayout &layout, int K,
                               double scale = 0.1, size_t max_cells = 160);

// The mean residual correlation of each pair of groups of `layout` (over
// pairs of distinct individuals, NaN skipped): groups x groups, row-major,
// in the layout's group order.
std::vector<double> group_mean_correlation(const std::vector<double> &corr, const BarplotLayout &layout);

}  // namespace tarnix

#endif
