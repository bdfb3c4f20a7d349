/*
 * Gives output files their crash-safe steps: a temporary is created exclusively beside the target
 * path, filled and synced, and after the caller's rename the folder is synced too. Temporary names
 * carry the process id, which lets remove_dead_runs_temps tell leftovers of dead processes from
 * files still in use. Failures come back as an io_error naming the target path rather than the
 * temporary.
 */
#include "temp_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnix {

namespace {

// Another process, or this one a moment ago, may have drawn the same part;
// O_EXCL then refuses it and the caller draws again.
std::string random_part()
{
    static thread_local std::mt19937_64 rng(std::random_device{}() ^ (static_cast<uint64_t>(getpid()) << 32));
    char buf[32];
    // The pid comes first and a dash follows, because remove_dead_runs_temps parses exactly that;
    // pid 4711 gives "4711-" and 12 hex digits.
    std::snprintf(buf, sizeof buf, "%d-%012llx", static_cast<int>(getpid()),
                  static_cast<unsigned long long>(rng() & 0xffffffffffffull));
    return buf;
}

Status error(const std::string &path, const std::string &what, int err)
{
    return Status::error(StatusCode::io_error, path + ": " + what + ": " + std::strerror(err));
}

}  // namespace

std::string unique_name_beside(const std::string &path, const char *tag)
{
    for (;;) {
        std::string name = path + tag + random_part();
        struct stat st;
        // lstat does not follow links, so even a dangling link counts as taken.
        if (lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
    }
}

void remove_dead_runs_temps(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    // The folder keeps its slash: "a/b.bed" gives "a/" and the stem "b.bed.tmp-".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string stem = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp-";
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const struct dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.compare(0, stem.size(), stem) != 0) continue;
        size_t at = stem.size();
        if (name.compare(at, 5, "kept-") == 0) at += 5;
        char *end = nullptr;
        const long pid = std::strtol(name.c_str() + at, &end, 10);
        // The dash must directly follow the digits, so "12x-" is passed over. This process's own
        // temporaries stay, as they may still be in use.
        if (pid <= 0 || end == nullptr || *end != '-' || pid == static_cast<long>(getpid())) continue;
        // Only a process that is gone: a live one may be a run of an
        // older build that takes no lock.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string full = (slash == std::string::npos ? "" : folder) + name;
        struct stat st;
        if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(full.c_str());
    }
    closedir(dir);
}

Status create_unique_temp(const std::string &path, int *fd, std::string *temp)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        const std::string name = path + ".tmp-" + random_part();
        const int f = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (f >= 0) {
            *fd = f;
            *temp = name;
            return Status();
        }
        // Only a taken name is worth another draw; a missing folder or a denied permission would
        // fail each time.
        if (errno != EEXIST) return error(path, "cannot write", errno);
    }
    return error(path, "cannot write", EEXIST);
}

Status write_and_sync(int fd, const std::string &content, const std::string &path)
{
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so a full disk is reported instead of looping
        // forever.
        if (n <= 0) return error(path, "cannot write", n < 0 ? errno : ENOSPC);
        // A write may take only part: after 4 of 10 bytes, the next one starts at offset 4 with 6
        // left.
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) return error(path, "cannot write", errno);
    return Status();
}

Status write_new_temp(const std::string &path, const std::string &content, std::string *temp)
{
    int fd = -1;
    TARNIX_RETURN_IF_ERROR(create_unique_temp(path, &fd, temp));
    Status st = write_and_sync(fd, content, path);
    // close can report a late write error, but an earlier error is kept, being the first cause.
    if (close(fd) != 0 && st.ok()) st = error(path, "cannot write", errno);
    if (!st.ok()) unlink(temp->c_str());
    return st;
}

Status sync_folder_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    // "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return error(path, "cannot flush its folder to the disk", errno);
    // errno is saved before close can overwrite it.
    const int rc = fsync(fd), err = errno;
    close(fd);
    if (rc != 0 && err != EINVAL) return error(path, "cannot flush its folder to the disk", err);
    return Status();
}

}  // namespace tarnix
