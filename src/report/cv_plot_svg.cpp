/*
 * Draws cross-validation error against K as a self-contained SVG string. One pass over the points
 * finds both ranges and the lowest error; these fix a rounded vertical scale and the two mappings
 * X and Y, through which the grid, labels, line and markers are placed. Elements are appended in
 * painting order, so later ones cover earlier ones.
 */
#include "cv_plot_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "markup.h"

namespace tarnix {

namespace {
// In SVG user units; the margins leave a plot area of 428 by 252.
constexpr double kWidth = 520, kHeight = 340;
constexpr double kLeft = 72, kRight = 20, kTop = 36, kBottom = 52;

// A step of 1, 2 or 5 times a power of ten that gives about `ticks` ticks.
double nice_step(double span, int ticks)
{
    // `span` must be positive for the logarithm. The step is rounded up, so there may be fewer
    // ticks than asked: a span of 0.03 with 5 ticks gives raw 0.006, p 0.001 and a step of 0.01.
    const double raw = span / ticks;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * p) return m * p;
    // Reached if rounding in log10 leaves raw just above 10 * p.
    return 10 * p;
}

std::string tick_label(double v, double step)
{
    // Shows just the decimals the step needs: 0.01 gives 2, 0.005 gives 3, and 20 gives 0. The
    // small addition stops a logarithm that lands slightly under a whole number from adding a
    // digit.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}
}  // namespace

// Needs at least one point, since points[0] is read at once. The line joins points in the order
// given, so they should come sorted by K.
std::string render_cv_plot_svg(const std::vector<CvPoint> &points)
{
    double lo = points[0].error, hi = points[0].error;
    int kmin = points[0].k, kmax = points[0].k;
    size_t best = 0;
    for (size_t x = 0; x < points.size(); x++) {
        lo = std::min(lo, points[x].error);
        hi = std::max(hi, points[x].error);
        kmin = std::min(kmin, points[x].k);
        kmax = std::max(kmax, points[x].k);
        // The strict comparison keeps the first of several equal minima.
        if (points[x].error < points[best].error) best = x;
    }
    // Room above and below the data; a flat series still gets a scale.
    double span = hi - lo;
    // A zero span would break the logarithm in nice_step. A flat series at 0.5 gets 0.005, and one
    // at 0 gets 0.001.
    if (!(span > 0)) span = std::max(std::fabs(hi) * 0.01, 1e-3);
    const double step = nice_step(span, 5);
    // Both limits land on multiples of the step: errors from 0.50 to 0.53 with step 0.01 give an
    // axis from 0.49 to 0.54.
    const double y_lo = std::floor((lo - 0.1 * span) / step) * step;
    const double y_hi = std::ceil((hi + 0.1 * span) / step) * step;
    const double pw = kWidth - kLeft - kRight, ph = kHeight - kTop - kBottom;
    const double k_span = kmax > kmin ? kmax - kmin : 1;
    // K values are spaced by their size, so a skipped K leaves a gap; a single K sits in the
    // middle, at x = 286.
    auto X = [&](double k) { return kLeft + (kmax > kmin ? (k - kmin) / k_span * pw : pw / 2); };
    // SVG's y grows downwards, so y_hi maps to the top edge.
    auto Y = [&](double e) { return kTop + (y_hi - e) / (y_hi - y_lo) * ph; };

    std::string s;
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + svg_number(kWidth) + "\" height=\"" +
         svg_number(kHeight) + "\" viewBox=\"0 0 " + svg_number(kWidth) + " " + svg_number(kHeight) +
         "\" font-family=\"DejaVu Sans, Liberation Sans, Arial, sans-serif\" font-size=\"12\">\n";
    s += "<title>Cross-validation error</title>\n";
    s += "<rect x=\"0\" y=\"0\" width=\"" + svg_number(kWidth) + "\" height=\"" + svg_number(kHeight) +
         "\" fill=\"#ffffff\"/>\n";
    s += "<text x=\"" + svg_number(kLeft) + "\" y=\"20\" font-size=\"14\">Cross-validation error by K</text>\n";
    // The extra half step keeps the top grid line when repeated addition overshoots y_hi slightly.
    for (double v = y_lo; v <= y_hi + step / 2; v += step) {
        const double y = Y(v);
        s += "<line x1=\"" + svg_number(kLeft) + "\" y1=\"" + svg_number(y) + "\" x2=\"" + svg_number(kLeft + pw) +
             "\" y2=\"" + svg_number(y) + "\" stroke=\"#dddddd\"/>\n";
        s += "<text x=\"" + svg_number(kLeft - 6) + "\" y=\"" + svg_number(y + 4) + "\" text-anchor=\"end\">" +
             tick_label(v, step) + "</text>\n";
    }
    for (const CvPoint &p : points)
        s += "<text x=\"" + svg_number(X(p.k)) + "\" y=\"" + svg_number(kTop + ph + 18) +
             "\" text-anchor=\"middle\">" + std::to_string(p.k) + "</text>\n";
    s += "<rect x=\"" + svg_number(kLeft) + "\" y=\"" + svg_number(kTop) + "\" width=\"" + svg_number(pw) +
         "\" height=\"" + svg_number(ph) + "\" fill=\"none\" stroke=\"#333333\"/>\n";
    s += "<text x=\"" + svg_number(kLeft + pw / 2) + "\" y=\"" + svg_number(kHeight - 10) +
         "\" text-anchor=\"middle\">K</text>\n";
    // The text rotates about its own anchor point, so turning it does not move it.
    s += "<text transform=\"rotate(-90 16 " + svg_number(kTop + ph / 2) + ")\" x=\"16\" y=\"" +
         svg_number(kTop + ph / 2) + "\" text-anchor=\"middle\">CV error</text>\n";
    std::string line;
    for (const CvPoint &p : points) line += (line.empty() ? "" : " ") + svg_number(X(p.k)) + "," + svg_number(Y(p.error));
    s += "<polyline fill=\"none\" stroke=\"#0072B2\" stroke-width=\"2\" points=\"" + line + "\"/>\n";
    // Drawn after the line so the markers lie on top of it.
    for (size_t x = 0; x < points.size(); x++) {
        const bool lowest = x == best;
        s += "<circle class=\"cv-point\" data-k=\"" + std::to_string(points[x].k) + "\" cx=\"" +
             svg_number(X(points[x].k)) + "\" cy=\"" + svg_number(Y(points[x].error)) + "\" r=\"" +
             (lowest ? "6" : "4") + "\" fill=\"" + (lowest ? "#D55E00" : "#0072B2") + "\"/>\n";
    }
    char buf[96];
    // Reports the same point as the enlarged marker; snprintf cuts the text to the buffer if a
    // value prints very long.
    std::snprintf(buf, sizeof buf, "lowest: K=%d (%.5f)", points[best].k, points[best].error);
    s += "<text x=\"" + svg_number(kLeft + pw - 6) + "\" y=\"" + svg_number(kTop + 16) + "\" text-anchor=\"end\" fill=\"#D55E00\">" +
         escape_markup(buf) + "</text>\n";
    s += "</svg>\n";
    return s;
}

}  // namespace tarnix
