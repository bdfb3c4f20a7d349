// Where the PNG renderer program (tarnix-svg2png) is. The report runs it for
// each PNG, so its location is fixed by the installation and never taken
// from PATH or from anything a user passes.
#ifndef TARNIX_REPORT_PNG_RENDERER_H
#define TARNIX_REPORT_PNG_RENDERER_H

#include <string>

#include "status.h"

namespace tarnix {

// The renderer beside the file that holds this code (the running executable,
// or the shared object of the Python module): the first of
// DIR/libexec/tarnix/tarnix-svg2png, DIR/../libexec/..., up to four folders
// above DIR, that is an executable regular file, where DIR is that file's
// folder with links resolved. This covers bin/tarnix and
// lib/python3*/dist-packages/tarnix/ under a prefix, and build/,
// build/tests/ and build/python/tarnix/ in the build tree. Fails, naming
// the places looked at, when none is there (a build with -DTARNIX_PNG=OFF,
// or an incomplete installation).
Status find_png_renderer(std::string *path);

}  // namespace tarnix

#endif
