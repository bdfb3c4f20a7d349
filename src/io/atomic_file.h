// Output files that appear only when complete: written under a temporary
// name beside the target and renamed over it, so an interrupted or failed
// run never leaves a partial file under the final name.
#ifndef TARNIX_ATOMIC_FILE_H
#define TARNIX_ATOMIC_FILE_H

#include <string>

#include "status.h"

namespace tarnix {

// Writes `content` to `path` atomically (path + ".tmp" first, then a
// rename). An io_error names the file and the system's reason.
Status write_file_atomically(const std::string &path, const std::string &content);

}  // namespace tarnix

#endif
