/*
 * Turns htslib's answer about the end of a BGZF stream into a status the reader can return.
 */
#include "bgzf_end.h"

namespace tarnix {

Status check_bgzf_end(BGZF *fp, const std::string &path)
{
    if (fp == nullptr || !fp->is_compressed || fp->is_gzip) return Status();
    // htslib answers 1 for a block found and 2 for a stream it cannot seek; both end as Ok.
    const int end = bgzf_check_EOF(fp);
    if (end == 0)
        return Status::error(StatusCode::invalid_input,
                             path + ": the BGZF end-of-file block is missing: the file was cut short (an interrupted "
                                    "copy or download?), so it may hold only part of the data");
    if (end < 0) return Status::error(StatusCode::io_error, path + ": cannot read its end to check it is whole");
    return Status();
}

}  // namespace tarnix
