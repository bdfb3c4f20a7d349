// The steps every output file of the fast mode goes through: a temporary
// of its own beside the final name, made exclusively, its data on disk
// before it takes the final name, and the folder's entry on disk after.
#ifndef TARNIX_IO_TEMP_FILE_H
#define TARNIX_IO_TEMP_FILE_H

#include <string>

#include "status.h"

namespace tarnix {

// Creates a new empty file beside `path`, named path + ".tmp-" + a part
// no other file there has (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0666 less the
// umask), and returns its descriptor in *fd and its name in *temp. A name
// someone else made first, a symbolic link included, is never opened: a
// new name is drawn. The io_error names `path`.
Status create_unique_temp(const std::string &path, int *fd, std::string *temp);

// Writes all of `content` to `fd` and flushes it to the disk (fsync); the
// io_error names `path` (the file the data is meant for).
Status write_and_sync(int fd, const std::string &content, const std::string &path);

// create_unique_temp and write_and_sync in one: *temp holds `content` on
// the disk, or is gone again after a failure.
Status write_new_temp(const std::string &path, const std::string &content, std::string *temp);

// Flushes the folder that holds `path` to the disk, so that a rename or an
// unlink in it survives a crash of the machine. A file system that cannot
// sync a folder (EINVAL) is not an error.
Status sync_folder_of(const std::string &path);

// Removes the temporaries beside `path` (PATH.tmp-PID-..., also
// PATH.tmp-kept-PID-...) of processes that no longer exist: what a run
// killed while writing `path` left. Regular files only; reports nothing.
void remove_dead_runs_temps(const std::string &path);

// A name beside `path`, not taken when it was drawn, for a link to an
// earlier file kept while a set of files is replaced.
std::string unique_name_beside(const std::string &path, const char *tag);

}  // namespace tarnix

#endif
