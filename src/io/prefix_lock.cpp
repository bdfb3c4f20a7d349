#include "prefix_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnix {

namespace {

// The held lock's file name, for remove_held_lock_file(), which a signal
// handler calls: a fixed buffer, no allocation.
char held_path[4096];
volatile sig_atomic_t holding = 0;

Status lock_error(const std::string &path, const std::string &prefix, int err)
{
    return Status::error(StatusCode::io_error, path + ": cannot lock the output prefix --out " + prefix + ": " +
                                                   std::strerror(err));
}

// The process that holds the lock on `fd`'s file, or 0 when none does
// any more (it ended in the meantime).
long holder_of(int fd)
{
    struct flock query;
    std::memset(&query, 0, sizeof query);
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &query) != 0 || query.l_type == F_UNLCK) return 0;
    return static_cast<long>(query.l_pid);
}

}  // namespace

Status PrefixLock::acquire(const std::string &prefix)
{
    // Between creating the file and recording it for the signal handlers
    // a stop would leave the file behind, naming this process to the next
    // run: SIGINT and SIGTERM wait until the lock is recorded (or not
    // taken). Measured: a test that signalled as the run started left the
    // file once in 12 runs under load.
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    const Status st = take(prefix);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return st;
}

Status PrefixLock::take(const std::string &prefix)
{
    const std::string path = prefix + ".lock";
    // A holder removes the file as it ends; a file taken after that is no
    // longer the one others open, so the lock is taken again on the new one.
    for (int attempt = 0; attempt < 100; attempt++) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) return lock_error(path, prefix, errno);
        struct flock whole;
        std::memset(&whole, 0, sizeof whole);
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (fcntl(fd, F_SETLK, &whole) != 0) {
            const int err = errno;
            const long pid = err == EACCES || err == EAGAIN ? holder_of(fd) : 0;
            close(fd);
            if (err != EACCES && err != EAGAIN) return lock_error(path, prefix, err);
            if (pid == 0) continue;  // released in between: try again
            return Status::error(StatusCode::io_error,
                                 "--out " + prefix + ": another run (process " + std::to_string(pid) +
                                     ") is writing files of this prefix and holds a lock on " + path +
                                     "; wait until it ends or choose another --out");
        }
        struct stat held, named;
        if (fstat(fd, &held) != 0 || stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
            held.st_dev != named.st_dev) {
            close(fd);
            continue;
        }
        path_ = path;
        fd_ = fd;
        if (path.size() < sizeof held_path) {
            std::memcpy(held_path, path.c_str(), path.size() + 1);
            holding = 1;
        }
        return Status();
    }
    return lock_error(path, prefix, EAGAIN);
}

PrefixLock::~PrefixLock()
{
    if (fd_ < 0) return;
    holding = 0;
    // Removed while still held, so no other run can hold the lock on a
    // file that is gone.
    unlink(path_.c_str());
    close(fd_);
}

void remove_held_lock_file()
{
    if (holding) {
        holding = 0;
        unlink(held_path);
    }
}

}  // namespace tarnix
