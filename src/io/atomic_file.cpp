/*
 * Puts the content in a temporary beside the target, renames it over the target, then syncs the
 * folder. One overload leaves the writing to write_new_temp, the other hands a stream to a
 * callback. A failed write or rename here unlinks the temporary; a failed folder sync is reported
 * with the new file already in place.
 */
#include "atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "temp_file.h"

namespace tarnix {

Status write_file_atomically(const std::string &path, const std::string &content)
{
    std::string tmp;
    TARNIX_RETURN_IF_ERROR(write_new_temp(path, content, &tmp));
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        // Built before the unlink, which may overwrite errno.
        const Status st = Status::error(StatusCode::io_error,
                                        path + ": cannot rename the finished file to its name: " + std::strerror(errno));
        unlink(tmp.c_str());
        return st;
    }
    return sync_folder_of(path);
}

Status write_file_atomically(const std::string &path, const std::function<bool(std::FILE *)> &write)
{
    int fd = -1;
    std::string tmp;
    TARNIX_RETURN_IF_ERROR(create_unique_temp(path, &fd, &tmp));
    auto fail = [&](const std::string &what, int err) {
        unlink(tmp.c_str());
        return Status::error(StatusCode::io_error, path + ": cannot " + what + ": " + std::strerror(err));
    };
    std::FILE *f = fdopen(fd, "wb");
    if (f == nullptr) {
        // Without a stream the descriptor is still ours to close; afterwards fclose does it.
        const int err = errno;
        close(fd);
        return fail("write", err);
    }
    // fsync sees only what has left the stdio buffer, hence fflush first.
    bool ok = write(f) && std::fflush(f) == 0;
    int err = errno;
    if (ok && fsync(fileno(f)) != 0) {
        ok = false;
        err = errno;
    }
    // fclose flushes: its failure (a full disk) is a failed write too.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) return fail("write", err != 0 ? err : EIO);
    if (std::rename(tmp.c_str(), path.c_str()) != 0) return fail("rename the finished file to its name", errno);
    return sync_folder_of(path);
}

}  // namespace tarnix
