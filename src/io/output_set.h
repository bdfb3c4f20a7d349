// A group of output files that belong together (a fit's Q, P and log; a K's
// files in an analysis; the summary, plots and report) and must never be
// found mixed with an earlier group's under the same names. Each file is
// written whole to a temporary of its own first; the group then replaces
// the earlier one in an order that keeps it recognisable at every moment:
//
//   1. the completing file (the marker: the log, or the report page) is
//      replaced by a short one saying the group is incomplete;
//   2. the data files are renamed into place and the earlier group's
//      leftovers removed;
//   3. the marker is renamed into place last, naming each file and its
//      SHA-256.
//
// A failure at any step puts the earlier group back (its files were kept
// as hard links under temporary names) and removes only this group's own
// temporaries. A kill (SIGKILL, a crash) between steps 1 and 3 leaves the
// marker saying "incomplete", which readers refuse.
#ifndef TARNIX_IO_OUTPUT_SET_H
#define TARNIX_IO_OUTPUT_SET_H

#include <string>
#include <vector>

#include "status.h"

namespace tarnix {

// How the marker carries the record of the group: as lines of text (a
// log) or inside an HTML comment (a report page).
enum class MarkerFormat { text, html };

class OutputSet {
  public:
    // A group completed by `marker`, which must lie in the same folder as
    // every file added.
    explicit OutputSet(std::string marker, MarkerFormat format = MarkerFormat::text);
    // A group never committed (or whose commit failed) leaves nothing of
    // its own behind.
    ~OutputSet();
    OutputSet(const OutputSet &) = delete;
    OutputSet &operator=(const OutputSet &) = delete;

    // Writes `content` for `path` to a new temporary and flushes it to the
    // disk; `path` itself is not touched until commit(). An io_error names
    // `path`.
    Status add(const std::string &path, const std::string &content);
    // A file of an earlier group that this one does not replace (more
    // repeats, a bootstrap): removed at commit, in the order given (so the
    // marker of a group that goes comes first), put back if it fails.
    void remove_on_commit(const std::string &path);
    // Steps 1 to 3 above, the marker's text being `marker_content` and the
    // record. On failure the earlier group is back in place.
    Status commit(const std::string &marker_content);

  private:
    struct Member {
        std::string path, temp, digest;
    };
    Status replace_all(const std::string &marker_temp);
    void roll_back();
    void keep_earlier(const std::string &path);

    std::string marker_;
    MarkerFormat format_;
    std::vector<Member> members_;
    std::vector<std::string> removals_;
    // Earlier files kept while the group is replaced: final name, link name.
    std::vector<std::pair<std::string, std::string>> kept_;
    std::vector<std::string> placed_;  // final names this group has taken, in order
    std::vector<std::string> temps_;   // temporaries not yet renamed
};

// For a file a run reads back (a P given to --project or --init-p): looks
// for the marker of the group the file belongs to (STEM.log for each stem
// of its name: x.2.r1.P looks at x.2.r1.log, x.2.log, x.log) and refuses
// the file when that marker says its group is incomplete or records
// another digest for it (a mixed group). A file no marker names (written
// by another program) is accepted.
Status check_group_member(const std::string &path);

// The SHA-256 of `content`, in lower-case hexadecimal.
std::string sha256_hex(const std::string &content);

}  // namespace tarnix

#endif
