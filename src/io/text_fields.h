// Whitespace-separated text files (.bim, .fam, .map): the whole file in
// memory, taken apart line by line without copying each field.
#ifndef TARNIX_TEXT_FIELDS_H
#define TARNIX_TEXT_FIELDS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_block.h"
#include "status.h"

namespace tarnix {

// A whole text file in memory: mapped when it is a regular file (no copy,
// no fresh memory to fault in), read otherwise (pipes, process
// substitution). Like any mapping it must not be truncated while it lives.
class WholeFile {
  public:
    std::string_view text() const { return {reinterpret_cast<const char *>(bytes_.data()), bytes_.size()}; }

  private:
    friend Status read_whole_file(const std::string &path, WholeFile *file);
    ByteBlock bytes_;
};

// Reads the file at `path` into *file. An io_error names the file and the
// system's reason when it cannot be opened or read.
Status read_whole_file(const std::string &path, WholeFile *file);

// Walks the lines of a text (LF or CRLF endings, the last line with or
// without one).
class LineCursor {
  public:
    explicit LineCursor(std::string_view text) : text_(text) {}
    // The next line without its ending; false at the end of the text.
    bool next(std::string_view *line);
    // 1-based number of the line next() returned last.
    int64_t line_number() const { return line_number_; }

  private:
    std::string_view text_;
    size_t pos_ = 0;
    int64_t line_number_ = 0;
};

// The number of lines of a text (the last one with or without an ending):
// an upper bound on its records, so a vector of them can be sized once
// instead of regrowing (and moving every record) as it fills.
size_t count_lines(std::string_view text);

// Splits `line` at runs of spaces and tabs into *fields (cleared first).
void split_fields(std::string_view line, std::vector<std::string_view> *fields);

// True for a line of only spaces and tabs, which the PLINK text formats skip.
bool is_blank(std::string_view line);

// An invalid_input error at a line of a text input: "PATH, line N: WHAT".
Status line_error(const std::string &path, int64_t line, const std::string &what);

// Whole-field number parsers: false unless all of `s` is the number.
bool parse_int64(std::string_view s, int64_t *out);
bool parse_double(std::string_view s, double *out);

}  // namespace tarnix

#endif
