// A plot as a picture for a paper: an SVG rendered to PNG at a given
// resolution, with the resolution recorded in the file. The rendering runs
// in the renderer program (png_renderer.h), so this library and whatever
// links it never load librsvg, cairo or their fonts.
#ifndef TARNIX_REPORT_SVG_PNG_H
#define TARNIX_REPORT_SVG_PNG_H

#include <string>

#include "status.h"

namespace tarnix {

// Renders `svg` (a document with width and height in CSS pixels, 96 to the
// inch) onto white at `dpi` dots per inch and writes it to `path` as an RGB
// PNG whose pHYs chunk says `dpi`, so that a journal's tools size it right.
// The file is replaced whole or left alone. Fails (naming `path`) when the
// renderer is missing, when the SVG cannot be parsed or when the file cannot
// be written.
Status write_svg_png(const std::string &svg, double dpi, const std::string &path);

// The same PNG's bytes into *png, for a file written as one of a group;
// `path` only names the file in an error. A renderer that crashes for want
// of memory or a thread, or ends without its reply, gives an out_of_memory
// status, not a signal to the run; a missing renderer an io_error saying
// so.
//
// Test hook: when the environment variable TARNIX_TEST_RENDERER_SIGNAL holds
// a signal number, the renderer raises it instead of rendering.
Status render_svg_png(const std::string &svg, double dpi, const std::string &path, std::string *png);

}  // namespace tarnix

#endif
