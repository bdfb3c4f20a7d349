// Text in the plots as a browser or librsvg will set it: how wide a line
// is, where a placed (perhaps turned) label lies, whether labels collide,
// and lines broken to a width; so that a layout keeps every label whole,
// apart and inside its figure without a font at hand.
#ifndef TARNIX_REPORT_PLOT_TEXT_H
#define TARNIX_REPORT_PLOT_TEXT_H

#include <string>
#include <vector>

namespace tarnix {

// A line of text placed in a figure: at (x, y) on its baseline, turned by
// `angle` degrees clockwise about that point, starting there or (when
// `centred`) centred on it.
struct PlacedText {
    std::string text;
    double x = 0, y = 0, angle = 0;
    bool centred = false;
};

// The width of `text` (UTF-8) in DejaVu Sans at `font` pixels, from above:
// each kind of character at about the widest of its kind, so that text
// judged to fit does fit in the fonts a browser or librsvg picks.
double text_width(const std::string &text, double font);

// A placed line's box (its width, the font's ascent and descent) turned as
// it is drawn: four corners in the figure's units.
struct TextOutline {
    double x[4], y[4];
};
TextOutline outline(const PlacedText &t, double font);
double outline_right(const TextOutline &o);
double outline_bottom(const TextOutline &o);

// Whether any two of `labels` overlap.
bool any_overlap(const std::vector<PlacedText> &labels, double font);

// `text` in lines no wider than `room`, broken at spaces where it can be,
// else inside a word (never inside a UTF-8 character): every character is
// kept.
std::vector<std::string> wrap_text(const std::string &text, double room, double font);

}  // namespace tarnix

#endif
