// One run at a time per output prefix: two runs writing the same --out
// would replace each other's files in turn and leave a set of both.
#ifndef TARNIX_IO_PREFIX_LOCK_H
#define TARNIX_IO_PREFIX_LOCK_H

#include <string>

#include "status.h"

namespace tarnix {

class PrefixLock {
  public:
    PrefixLock() = default;
    // Releases the lock and removes its file.
    ~PrefixLock();
    PrefixLock(const PrefixLock &) = delete;
    PrefixLock &operator=(const PrefixLock &) = delete;

    // Takes a lock (fcntl, the whole file) on the empty file PREFIX.lock.
    // While another process holds it, fails with an io_error naming that
    // process (the system says which); a run that was killed holds nothing
    // any more (the system drops its lock), so its leftover file is simply
    // taken over. The file is never opened through a symbolic link.
    Status acquire(const std::string &prefix);

  private:
    // acquire() with the stops held off.
    Status take(const std::string &prefix);
    std::string path_;
    int fd_ = -1;
};

// For a signal handler about to end the process by its signal: removes
// the file of the lock this process holds, if any (async-signal-safe).
void remove_held_lock_file();

}  // namespace tarnix

#endif
