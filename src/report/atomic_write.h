// Writing a whole file so that a reader never sees it half written: the
// content goes to a temporary name beside the target and is renamed over it
// once complete.
#ifndef TARNIX_REPORT_ATOMIC_WRITE_H
#define TARNIX_REPORT_ATOMIC_WRITE_H

#include <string>

#include "status.h"

namespace tarnix {

// Writes `content` to `path` (replacing it). On failure `path` is untouched,
// the temporary file is removed, and the status names `path` and the reason.
Status write_file_atomically(const std::string &path, const std::string &content);

}  // namespace tarnix

#endif
