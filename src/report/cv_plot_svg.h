// The cross-validation plot: CV error against K, the lowest point marked.
#ifndef TARNIX_REPORT_CV_PLOT_SVG_H
#define TARNIX_REPORT_CV_PLOT_SVG_H

#include <string>
#include <vector>

namespace tarnix {

struct CvPoint {
    int k = 0;
    double error = 0;
};

// The SVG document (no XML declaration). Needs at least one point; points
// are drawn in the order given, which should be increasing K.
std::string render_cv_plot_svg(const std::vector<CvPoint> &points);

}  // namespace tarnix

#endif
