// A BGZF file (bgzipped VCF, BCF, Beagle) ends with an empty block, so a
// file cut at a block boundary (a copy or download that stopped) can be
// told from a whole one; without the check it reads as complete, with a
// share of its markers and no word.
#ifndef TARNIX_IO_BGZF_END_H
#define TARNIX_IO_BGZF_END_H

#include <string>

#include <htslib/bgzf.h>

#include "status.h"

namespace tarnix {

// For `fp`, opened for reading from `path`: an invalid_input error naming
// the file when it is BGZF and its end-of-file block is missing. Ok for
// plain text, for plain gzip (whose cut end the decompressor reports while
// reading) and for a stream that cannot be searched (a pipe).
Status check_bgzf_end(BGZF *fp, const std::string &path);

}  // namespace tarnix

#endif
