// An SVG drawn into a PNG: the one place that links librsvg and cairo. Only
// the renderer program (tarnix-svg2png) links it, so that tarnix and the
// Python module never map the rendering libraries; the report reaches it
// through src/report/svg_png.h.
#ifndef TARNIX_RENDER_SVG_RENDER_H
#define TARNIX_RENDER_SVG_RENDER_H

#include <string>

#include "status.h"

namespace tarnix {

// Renders `svg` (a document with width and height in CSS pixels, 96 to the
// inch) onto white at `dpi` dots per inch into *png, an RGB PNG whose pHYs
// chunk says `dpi`. Fails when the SVG cannot be parsed or drawn; the
// message names no file (the caller knows which it is).
Status render_svg_to_png(const std::string &svg, double dpi, std::string *png);

}  // namespace tarnix

#endif
