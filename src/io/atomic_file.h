// Output files that appear only when complete: written under a temporary
// name of their own beside the target (created exclusively, never through
// a symbolic link), flushed to the disk, and renamed over it, so an
// interrupted or failed run never leaves a partial file under the final
// name, and a failure removes nothing but its own temporary.
#ifndef TARNIX_ATOMIC_FILE_H
#define TARNIX_ATOMIC_FILE_H

#include <cstdio>
#include <functional>
#include <string>

#include "status.h"

namespace tarnix {

// Writes `content` to `path` atomically (a unique path + ".tmp-..." first,
// fsync, a rename, fsync of the folder). An io_error names the file and
// the system's reason.
Status write_file_atomically(const std::string &path, const std::string &content);

// The same for content too large to assemble in memory first: `write` puts
// it into the open temporary file and returns false when a write failed.
Status write_file_atomically(const std::string &path, const std::function<bool(std::FILE *)> &write);

}  // namespace tarnix

#endif
