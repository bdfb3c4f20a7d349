/*
 * Writes content to a uniquely named temporary file, then renames it over the target. The rename
 * comes last, after every byte is written and the close has succeeded, so each earlier failure can
 * delete the temporary file and leave the target alone.
 */
#include "atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tarnix {

Status write_file_atomically(const std::string &path, const std::string &content)
{
    // mkstemp in the target's own directory, so the rename stays on one
    // file system and is atomic.
    std::string tmpl = path + ".tmp.XXXXXX";
    // mkstemp fills in the X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return Status::error(StatusCode::io_error, path + ": cannot create: " + std::strerror(errno));
    const std::string tmp = name.data();
    // mkstemp makes 0600; output files get the usual 0666 less the umask.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old one is put back at once.
    umask(mask);
    (void)fchmod(fd, 0666 & ~mask);
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close and remove may change errno.
            const int err = errno;
            ::close(fd);
            std::remove(tmp.c_str());
            return Status::error(StatusCode::io_error, path + ": cannot write: " + std::strerror(err));
        }
        // write may accept fewer bytes than asked; the loop goes on from there.
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        std::remove(tmp.c_str());
        return Status::error(StatusCode::io_error, path + ": cannot write: " + std::strerror(err));
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        std::remove(tmp.c_str());
        return Status::error(StatusCode::io_error, path + ": cannot write: " + std::strerror(err));
    }
    return Status();
}

}  // namespace tarnix
