/*
 * Names a file's kind from its mode bits and builds the error for an input of a kind the caller
 * does not accept.
 */
#include "file_kind.h"

namespace tarnix {

const char *file_kind_name(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a regular file";
}

Status check_file_kind(const std::string &path, const struct stat &st, Readable allowed, const char *what)
{
    if (S_ISREG(st.st_mode)) return Status();
    // With regular_only a FIFO falls through to the error, whose wording then asks for "a regular"
    // file.
    if (S_ISFIFO(st.st_mode) && allowed == Readable::regular_or_pipe) return Status();
    return Status::error(StatusCode::invalid_input, path + ": is " + file_kind_name(st.st_mode) + ", not " +
                                                        (allowed == Readable::regular_only ? "a regular " : "a ") +
                                                        what + " file");
}

}  // namespace tarnix
