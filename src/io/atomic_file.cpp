/*
 * Writes to a temporary file beside the target, closes it and only then renames it over the
 * target. The string overload passes a callback to the other one, and a failure after opening goes
 * through one lambda that removes the temporary file.
 */
#include "atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarnix {

Status write_file_atomically(const std::string &path, const std::string &content)
{
    return write_file_atomically(path, [&content](std::FILE *f) {
        return std::fwrite(content.data(), 1, content.size(), f) == content.size();
    });
}

Status write_file_atomically(const std::string &path, const std::function<bool(std::FILE *)> &write)
{
    const std::string tmp = path + ".tmp";
    auto fail = [&](const std::string &what) {
        // Read before std::remove, which may itself change errno.
        const std::string reason = std::strerror(errno);
        std::remove(tmp.c_str());
        return Status::error(StatusCode::io_error, path + ": cannot " + what + ": " + reason);
    };
    std::FILE *f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) return Status::error(StatusCode::io_error, path + ": cannot write: " + std::strerror(errno));
    const bool wrote = write(f);
    // fclose flushes: its failure (a full disk) is a failed write too.
    const bool closed = std::fclose(f) == 0;
    if (!wrote || !closed) return fail("write");
    if (std::rename(tmp.c_str(), path.c_str()) != 0) return fail("rename the finished file to its name");
    return Status();
}

}  // namespace tarnix
