// What kind of file a path names, checked before an input is read whole: a
// character device (/dev/zero, /dev/urandom) never ends, a FIFO with no
// writer blocks, and a directory is no data, so each would otherwise be
// read until memory runs out or blamed on a later step.
#ifndef TARNIX_BASE_FILE_KIND_H
#define TARNIX_BASE_FILE_KIND_H

#include <sys/stat.h>

#include <string>

#include "status.h"

namespace tarnix {

// "a directory", "a FIFO", "a character device", "a block device", "a
// socket" or "a regular file".
const char *file_kind_name(mode_t mode);

// What may be read: a regular file, and a FIFO or pipe (process
// substitution, `<(zcat ...)`) when `pipes` is set.
enum class Readable { regular_only, regular_or_pipe };

// For `st`, the fstat of the open file `path`: an invalid_input error
// "PATH: is a character device, not a regular checkpoint file" for a kind
// `allowed` does not take (`what` names the file's role); ok otherwise.
Status check_file_kind(const std::string &path, const struct stat &st, Readable allowed, const char *what);

}  // namespace tarnix

#endif
