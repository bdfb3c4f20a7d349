/*
 * Turns the Q and P matrices into two text files sharing one base name. Q goes out whole through
 * write_file_atomically(), while P is formatted and compressed in blocks into a temporary that
 * takes its final name only once it is closed and flushed. The .qopt is written first, so a
 * failure on the .fopt.gz leaves the new .qopt in place.
 */
#include "ngsadmix_files.h"

#include <htslib/bgzf.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "atomic_file.h"
#include "temp_file.h"

namespace tarnix {

namespace {

// Formats rows r0 up to but not including r1, so a large matrix can be written in pieces.
std::string rows_text(const std::vector<double> &v, size_t K, size_t r0, size_t r1)
{
    std::string t;
    char b[32];
    for (size_t r = r0; r < r1; r++) {
        for (size_t k = 0; k < K; k++) {
            std::snprintf(b, sizeof b, "%f ", v[r * K + k]);
            t += b;
        }
        t += "\n";
    }
    return t;
}

}  // namespace

Status write_ngsadmix_files(const std::string &base, const std::vector<double> &Q, const std::vector<double> &P,
                            size_t K)
{
    TARNIX_RETURN_IF_ERROR(write_file_atomically(base + ".qopt", rows_text(Q, K, 0, Q.size() / K)));
    const std::string path = base + ".fopt.gz";
    std::string tmp;
    int fd = -1;
    TARNIX_RETURN_IF_ERROR(create_unique_temp(path, &fd, &tmp));
    // A second descriptor outlives bgzf_close, which ends the gzip stream,
    // so the finished file can be flushed to the disk before the rename.
    const int sync_fd = dup(fd);
    BGZF *f = sync_fd < 0 ? nullptr : bgzf_dopen(fd, "wg");  // plain gzip, as NGSadmix's gzprintf
    auto fail = [&](const char *what) {
        const std::string why = errno != 0 ? std::strerror(errno) : "write error";
        unlink(tmp.c_str());
        if (sync_fd >= 0) close(sync_fd);
        return Status::error(StatusCode::io_error, path + ": cannot " + what + ": " + why);
    };
    errno = 0;
    if (f == nullptr) {
        const int err = errno;
        close(fd);
        errno = err;
        return fail("create");
    }
    // Blocks of 4096 markers keep the text of the whole matrix out of memory: 10000 markers go out
    // as 0-4096, 4096-8192 and 8192-10000.
    constexpr size_t kRows = 4096;
    const size_t M = P.size() / K;
    bool ok = true;
    for (size_t r0 = 0; r0 < M && ok; r0 += kRows) {
        const std::string t = rows_text(P, K, r0, std::min(M, r0 + kRows));
        ok = bgzf_write(f, t.data(), t.size()) == static_cast<ssize_t>(t.size());
    }
    // Closing writes what is still buffered, so a write error may show only here.
    if (bgzf_close(f) != 0) ok = false;
    if (ok && fsync(sync_fd) != 0) ok = false;
    if (!ok) return fail("write");
    if (std::rename(tmp.c_str(), path.c_str()) != 0) return fail("rename");
    close(sync_fd);
    return sync_folder_of(path);
}

}  // namespace tarnix
