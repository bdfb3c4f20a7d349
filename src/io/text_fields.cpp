/*
 * Loads a text file into memory and cuts it into lines, fields and numbers. read_whole_file maps
 * or reads the bytes, LineCursor hands out lines as views, split_fields cuts a line into smaller
 * views, and the parsers turn a field into a value. The views point into the loaded text, so the
 * WholeFile must outlive them.
 */
#include "text_fields.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_kind.h"

namespace tarnix {

Status read_whole_file(const std::string &path, WholeFile *file)
{
    file->bytes_ = ByteBlock();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Status::error(StatusCode::io_error, path + ": cannot open: " + strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return Status::error(StatusCode::io_error, path + ": cannot read: " + strerror(err));
    }
    const Status kind = check_file_kind(path, st, Readable::regular_or_pipe, "text");
    if (!kind.ok()) {
        close(fd);
        return kind;
    }
    // An empty file or a failed mapping falls through to the read loop, which also serves pipes.
    if (S_ISREG(st.st_mode) && st.st_size > 0 &&
        ByteBlock::map_file(fd, 0, static_cast<size_t>(st.st_size), &file->bytes_).ok()) {
        close(fd);
        return Status();
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            close(fd);
            return Status::error(StatusCode::io_error, path + ": read error: " + strerror(err));
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    close(fd);
    file->bytes_ = ByteBlock(std::move(bytes));
    return Status();
}

bool LineCursor::next(std::string_view *line)
{
    if (pos_ >= text_.size()) return false;
    // For "a\r\nb" the first call returns "a" and moves to offset 3, the second returns "b" and
    // reaches the end.
    size_t end = text_.find('\n', pos_);
    size_t next = end == std::string_view::npos ? text_.size() : end + 1;
    if (end == std::string_view::npos) end = text_.size();
    size_t stop = end;
    // At most one CR is dropped, and the test against pos_ keeps an empty line from looking at the
    // byte before it.
    if (stop > pos_ && text_[stop - 1] == '\r') stop--;
    *line = text_.substr(pos_, stop - pos_);
    pos_ = next;
    line_number_++;
    return true;
}

// Runs of separators, also at the ends, make no empty fields: " 1\t\trs5 " gives "1" and "rs5".
void split_fields(std::string_view line, std::vector<std::string_view> *fields)
{
    fields->clear();
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) i++;
        if (i >= n) break;
        size_t start = i;
        while (i < n && line[i] != ' ' && line[i] != '\t') i++;
        fields->push_back(line.substr(start, i - start));
    }
}

size_t count_lines(std::string_view text)
{
    // "a\nb" counts 1 + 1 and "a\nb\n" counts 2 + 0, matching what LineCursor returns.
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) +
           (text.empty() || text.back() == '\n' ? 0 : 1);
}

bool is_blank(std::string_view line)
{
    for (char c : line)
        if (c != ' ' && c != '\t') return false;
    return true;
}

bool parse_int64(std::string_view s, int64_t *out)
{
    // By hand rather than strtoll: a .bim has one per line, and strtoll
    // needs a terminated copy of each.
    size_t i = 0;
    const bool negative = !s.empty() && (s[0] == '-' || s[0] == '+') ? (i = 1, s[0] == '-') : false;
    // Refuses an empty field and a lone sign.
    if (i == s.size()) return false;
    uint64_t v = 0;
    // The negative side reaches one further, to 2^63; the value is built and negated unsigned, so
    // the smallest int64 does not overflow.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (; i < s.size(); i++) {
        // Characters below '0' wrap to huge values, so one comparison rejects them too.
        const unsigned d = static_cast<unsigned char>(s[i]) - static_cast<unsigned>('0');
        if (d > 9) return false;
        // Tests v * 10 + d > limit without overflowing: at v = 922337203685477580 a positive
        // number may still take the digit 7, but not 8.
        if (v > (limit - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
}

bool parse_double(std::string_view s, double *out)
{
    if (s.size() == 1 && s[0] == '0') {  // the cM column is mostly 0
        *out = 0.0;
        return true;
    }
    // Leaves room for the terminator in buf, which strtod needs and a view does not have.
    if (s.empty() || s.size() > 63) return false;
    char buf[64];
    memcpy(buf, s.data(), s.size());
    buf[s.size()] = '\0';
    char *end = nullptr;
    double v = strtod(buf, &end);
    // strtod stops at the first character it cannot use, so "1.5x" is refused and *out stays
    // untouched.
    if (end != buf + s.size()) return false;
    *out = v;
    return true;
}

Status line_error(const std::string &path, int64_t line, const std::string &what)
{
    return Status::error(StatusCode::invalid_input, path + ", line " + std::to_string(line) + ": " + what);
}

}  // namespace tarnix
