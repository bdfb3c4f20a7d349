// How the bar plot is drawn: the order of the groups, the colours, which K
// are drawn, the figure's size, font and title; and the parsers that turn
// each flag's text into them. Left at their defaults, the figure is the one
// drawn without any of these flags.
#ifndef TARNIX_REPORT_FIGURE_OPTIONS_H
#define TARNIX_REPORT_FIGURE_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

#include "status.h"

namespace tarnix {

struct FigureOptions {
    // Groups drawn first, left to right, in this order; groups not listed
    // follow in the order of their first individual. Empty: that order alone.
    std::vector<std::string> group_order;
    // "#rrggbb" of each aligned component, from 1; empty: the built-in
    // palette (palette.h).
    std::vector<std::string> colours;
    // The K drawn, a subset of the K fitted; empty: every K.
    std::vector<int> plot_k;
    // Size of the whole figure in inches (96 SVG units each; the PNG is
    // 300 dpi of it); 0: sized from the number of individuals and panels.
    double width_inches = 0, height_inches = 0;
    // Size of the group names and panel labels in CSS pixels (1/96 inch);
    // the other text scales with it.
    double font_size = 12;
    // The line above the panels; nullopt: "Ancestry proportions (N
    // individuals)"; "": none.
    std::optional<std::string> title;
};

// Each parser fills its field from the flag's text or says what is wrong
// with it; the caller adds the flag's name.

// "A,B,C", or the name of a file with one group a line (blank lines
// skipped). A group named twice is an error.
Status parse_group_order(const std::string &text, std::vector<std::string> *order);
// Every group of `order` must be one of `populations` (per individual).
Status check_group_order(const std::vector<std::string> &order, const std::vector<std::string> &populations);
// A palette name (palette.h) or a comma-separated list of #rgb/#rrggbb;
// enough colours for `max_k` components.
Status parse_colours(const std::string &text, int max_k, std::vector<std::string> *colours);
// A K list as --K takes it, each K one of `fitted`.
Status parse_plot_k(const std::string &text, const std::vector<int> &fitted, std::vector<int> *plot_k);
// "W,H" in inches, both positive.
Status parse_plot_size(const std::string &text, double *width, double *height);
// A font size from kMinFontSize to kMaxFontSize.
constexpr double kMinFontSize = 4, kMaxFontSize = 72;
Status check_font_size(double size);

}  // namespace tarnix

#endif
