/*
 * Replaces a group of files through temporaries, hard links and renames, and checks on reading
 * that a file still belongs to its group. add() writes and digests each file; commit() then links
 * the earlier files under spare names, swaps in the incomplete marker and lets replace_all()
 * finish, with roll_back() undoing the work on an error. The lists temps_, kept_ and placed_
 * record what has happened on disk, so a new rename or link must update them too.
 * check_group_member() parses the very lines commit() writes, so the two must change together.
 */
#include "output_set.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_file.h"

namespace tarnix {

namespace {

// Arrays rather than pointers, because check_group_member() takes a prefix's length as sizeof
// minus one, 12 for this one.
const char kSetLine[] = "output set: ";
const char kFileLine[] = "output file: ";

std::string base_name(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// lstat does not follow a symbolic link, so a link counts as not regular: keep_earlier() passes it
// over and check_group_member() does not read it as a marker.
bool is_regular(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status rename_failed(const std::string &path)
{
    return Status::error(StatusCode::io_error,
                         path + ": cannot rename the finished file to its name: " + std::strerror(errno));
}

bool read_file(const std::string &path, std::string *out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    *out = ss.str();
    return !f.bad();
}

}  // namespace

std::string sha256_hex(const std::string &content)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(content.data(), content.size(), md, &n, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string s;
    // Two digits per byte, high half first: 0xa3 becomes "a3".
    for (unsigned int i = 0; i < n; i++) {
        s.push_back(hex[md[i] >> 4]);
        s.push_back(hex[md[i] & 15]);
    }
    return s;
}

OutputSet::OutputSet(std::string marker, MarkerFormat format) : marker_(std::move(marker)), format_(format) {}

// A finished commit() and roll_back() both empty these lists, so there is work here only for a
// group never committed or whose commit() returned before its first rename.
OutputSet::~OutputSet()
{
    for (const std::string &t : temps_) unlink(t.c_str());
    for (const auto &k : kept_) unlink(k.second.c_str());
}

Status OutputSet::add(const std::string &path, const std::string &content)
{
    Member m;
    m.path = path;
    TARNIX_RETURN_IF_ERROR(write_new_temp(path, content, &m.temp));
    // Listed as soon as it exists, so the destructor can remove it if the group is never
    // committed.
    temps_.push_back(m.temp);
    m.digest = sha256_hex(content);
    members_.push_back(m);
    return Status();
}

void OutputSet::remove_on_commit(const std::string &path) { removals_.push_back(path); }

// A hard link keeps the earlier content reachable after its name is replaced or unlinked, without
// copying any data.
void OutputSet::keep_earlier(const std::string &path)
{
    if (!is_regular(path)) return;
    // Without hard links (some network and FAT file systems) the earlier
    // file cannot be put back after a failure, but it is still replaced
    // only by a whole one.
    for (int attempt = 0; attempt < 10; attempt++) {
        const std::string link_name = unique_name_beside(path, ".tmp-kept-");
        if (link(path.c_str(), link_name.c_str()) == 0) {
            kept_.emplace_back(path, link_name);
            return;
        }
        // Only a link name that is already taken is worth another try with a new one.
        if (errno != EEXIST) return;
    }
}

Status OutputSet::commit(const std::string &marker_content)
{
    // The record names no process or time: a run's files are the same
    // bytes on any number of threads and processes, its log included.
    std::string record = kSetLine + std::string("complete; ") + std::to_string(members_.size()) +
                         (members_.size() == 1 ? " file" : " files") + "\n";
    for (const Member &m : members_) record += kFileLine + base_name(m.path) + " sha256:" + m.digest + "\n";
    const std::string incomplete_line = kSetLine + std::string("incomplete; process ") +
                                        std::to_string(static_cast<long>(getpid())) +
                                        " was replacing this set of files and did not finish; they may be mixed\n";
    std::string full = marker_content, incomplete;
    if (format_ == MarkerFormat::html) {
        full += "<!--\n" + record + "-->\n";
        incomplete = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>incomplete</title></head><body>"
                     "<p>This report and the files beside it were being replaced by a run that did not finish; "
                     "they may be mixed. Run the analysis again.</p></body></html>\n<!--\n" +
                     incomplete_line + "-->\n";
    } else {
        // The set line is recognised only at the start of a line, so marker_content has to end
        // with a newline.
        full += record;
        incomplete = incomplete_line;
    }
    // Both marker texts are written before any final name changes, so a full disk at this point
    // leaves the earlier group as it was.
    std::string marker_temp, incomplete_temp;
    TARNIX_RETURN_IF_ERROR(write_new_temp(marker_, full, &marker_temp));
    temps_.push_back(marker_temp);
    TARNIX_RETURN_IF_ERROR(write_new_temp(marker_, incomplete, &incomplete_temp));
    temps_.push_back(incomplete_temp);

    // The links must be made before the first rename: once a name is replaced, its earlier content
    // can no longer be reached through it.
    for (const Member &m : members_) keep_earlier(m.path);
    for (const std::string &r : removals_) keep_earlier(r);
    keep_earlier(marker_);

    // Step 1: from here the earlier group reads as incomplete.
    Status st;
    if (std::rename(incomplete_temp.c_str(), marker_.c_str()) != 0)
        st = rename_failed(marker_);
    else {
        // incomplete_temp was pushed last, so the last entry is the one just renamed.
        temps_.erase(temps_.end() - 1);
        placed_.push_back(marker_);
        // Flushing the folder now keeps a power loss from leaving new data files beside an earlier
        // marker that still says "complete".
        st = sync_folder_of(marker_);
    }
    if (st.ok()) st = replace_all(marker_temp);
    if (!st.ok()) {
        roll_back();
        return st;
    }
    // Every temporary has been renamed by now and the new group stands, so the links to the
    // earlier files can go.
    temps_.clear();
    placed_.clear();
    for (const auto &k : kept_) unlink(k.second.c_str());
    kept_.clear();
    // A run killed while replacing this group left its temporaries.
    for (const Member &m : members_) remove_dead_runs_temps(m.path);
    remove_dead_runs_temps(marker_);
    return sync_folder_of(marker_);
}

Status OutputSet::replace_all(const std::string &marker_temp)
{
    // Step 2.
    for (const Member &m : members_) {
        if (std::rename(m.temp.c_str(), m.path.c_str()) != 0) return rename_failed(m.path);
        temps_.erase(std::find(temps_.begin(), temps_.end(), m.temp));
        placed_.push_back(m.path);
    }
    // A name that is already gone (ENOENT) counts as removed.
    for (const std::string &r : removals_)
        if (unlink(r.c_str()) != 0 && errno != ENOENT)
            return Status::error(StatusCode::io_error,
                                 r + ": cannot remove this file of an earlier run: " + std::strerror(errno));
    // The data files' new names must reach the disk before the marker that vouches for them.
    TARNIX_RETURN_IF_ERROR(sync_folder_of(marker_));
    // Step 3: the group is whole once its marker says so.
    if (std::rename(marker_temp.c_str(), marker_.c_str()) != 0) return rename_failed(marker_);
    temps_.erase(std::find(temps_.begin(), temps_.end(), marker_temp));
    return Status();
}

void OutputSet::roll_back()
{
    // Returns an empty string when the path has no link, or when its link has already been renamed
    // back.
    auto kept_link = [this](const std::string &path) -> std::string {
        for (const auto &k : kept_)
            if (k.first == path) return k.second;
        return "";
    };
    auto restore = [&](const std::string &path, bool placed) {
        const std::string k = kept_link(path);
        if (!k.empty()) {
            // The rename puts the earlier file over the new one in one step; clearing the entry
            // then tells the cleanup below that this link name is used up.
            if (std::rename(k.c_str(), path.c_str()) == 0)
                for (auto &e : kept_)
                    if (e.first == path) e.second.clear();
        } else if (placed) {
            // This group made the file where none was; it goes with the group.
            unlink(path.c_str());
        }
    };
    // Data first, the marker last: until every earlier file is back, the
    // marker still says "incomplete".
    for (const std::string &p : placed_)
        if (p != marker_) restore(p, true);
    // Goes backwards because removals may list a group's marker first: that marker then returns
    // after its data. A name that is still a regular file was not removed and is left alone.
    for (auto r = removals_.rbegin(); r != removals_.rend(); ++r)
        if (!is_regular(*r)) restore(*r, false);
    bool marker_placed = false;
    // When the very first rename failed, the marker on disk is still the earlier one and must not
    // be touched.
    for (const std::string &p : placed_) marker_placed = marker_placed || p == marker_;
    if (marker_placed) restore(marker_, true);
    placed_.clear();
    for (const std::string &t : temps_) unlink(t.c_str());
    temps_.clear();
    for (const auto &k : kept_)
        if (!k.second.empty()) unlink(k.second.c_str());
    kept_.clear();
    Status ignored = sync_folder_of(marker_);
    (void)ignored;
}

// Tries the stems of the name from the longest to the shortest. An incomplete marker refuses the
// file even if it does not list it, a complete one without a record of this name is passed over
// for the next stem, and the first marker with a record decides.
Status check_group_member(const std::string &path)
{
    const std::string name = base_name(path);
    const std::string folder = path.substr(0, path.size() - name.size());
    std::string content;
    bool have_content = false;
    // Stopping at dot 0 skips the empty stem of a name such as ".P" and keeps dot - 1 from
    // wrapping around.
    for (size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0;
         dot = name.find_last_of('.', dot - 1)) {
        const std::string marker = folder + name.substr(0, dot) + ".log";
        std::string text;
        if (!is_regular(marker) || !read_file(marker, &text)) continue;
        std::istringstream lines(text);
        std::string line, recorded;
        bool complete = false, incomplete = false;
        while (std::getline(lines, line)) {
            if (line.compare(0, sizeof kSetLine - 1, kSetLine) == 0) {
                // The last set line in the marker wins; 9 is the length of "complete;".
                complete = line.compare(sizeof kSetLine - 1, 9, "complete;") == 0;
                incomplete = !complete;
            } else if (line.compare(0, sizeof kFileLine - 1, kFileLine) == 0) {
                const std::string rest = line.substr(sizeof kFileLine - 1);
                // Searching from the right splits correctly even when the file name itself
                // contains " sha256:", whose 8 characters are skipped to reach the digest.
                const size_t sp = rest.rfind(" sha256:");
                if (sp != std::string::npos && rest.substr(0, sp) == name) recorded = rest.substr(sp + 8);
            }
        }
        if (incomplete)
            return Status::error(StatusCode::invalid_input,
                                 path + ": " + marker + " says the run that wrote this set of files was stopped " +
                                     "while replacing it; the files may be of two runs (run it again)");
        if (!complete || recorded.empty()) continue;
        if (!have_content) {
            if (!read_file(path, &content)) return Status();  // the reader names the unreadable file
            have_content = true;
        }
        if (sha256_hex(content) != recorded)
            return Status::error(StatusCode::invalid_input,
                                 path + ": not the file " + marker + " records (its SHA-256 differs): a set of files " +
                                     "of two runs, or a file changed since");
        return Status();
    }
    return Status();
}

}  // namespace tarnix
