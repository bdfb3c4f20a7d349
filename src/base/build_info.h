// What a binary was built from and with, for --version and bug reports.
#ifndef TARNIX_BUILD_INFO_H
#define TARNIX_BUILD_INFO_H

namespace tarnix {

// The git commit of the build, "-modified" appended when the tree had
// uncommitted edits; "unknown" for a build outside a git checkout.
const char *build_commit();

// The compiler and its version, e.g. "GCC 12.2.0" or "Clang 14.0.6".
const char *build_compiler();

}  // namespace tarnix

#endif
