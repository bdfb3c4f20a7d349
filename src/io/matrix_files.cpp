/*
 * Reads and writes matrices of proportions as text, row-major in memory and one row per line on
 * disk. The reader holds each line to the shape the caller expects and hands the values over only
 * after the last check; the writer formats the whole matrix before the atomic write starts.
 */
#include "matrix_files.h"

#include <cstdio>

#include "atomic_file.h"
#include "text_fields.h"

namespace tarnix {

Status read_matrix(const std::string &path, size_t rows, size_t cols, std::vector<double> *out)
{
    // Cleared first and filled last, so *out is empty after any error.
    out->clear();
    WholeFile file;
    TARNIX_RETURN_IF_ERROR(read_whole_file(path, &file));
    const std::string_view text = file.text();
    LineCursor cur(text);
    std::string_view line;
    std::vector<std::string_view> fields;
    std::vector<double> values;
    values.reserve(rows * cols);
    size_t row = 0;
    while (cur.next(&line)) {
        const std::string where = path + ", line " + std::to_string(cur.line_number()) + ": ";
        // Tested before the line is split, so a surplus line is reported as such whatever it
        // contains.
        if (row == rows)
            return Status::error(StatusCode::invalid_input,
                                 where + "more than the expected " + std::to_string(rows) + " lines");
        split_fields(line, &fields);
        if (fields.size() != cols)
            return Status::error(StatusCode::invalid_input, where + "expected " + std::to_string(cols) +
                                                                " values, found " + std::to_string(fields.size()));
        for (size_t c = 0; c < cols; c++) {
            double v;
            // The range test is written as a negation so that NaN, for which both comparisons are
            // false, is refused as well.
            if (!parse_double(fields[c], &v) || !(v >= 0.0 && v <= 1.0))
                return Status::error(StatusCode::invalid_input, where + "value " + std::to_string(c + 1) + " (\"" +
                                                                    std::string(fields[c]) +
                                                                    "\") is not a number between 0 and 1");
            values.push_back(v);
        }
        row++;
    }
    if (row != rows)
        return Status::error(StatusCode::invalid_input, path + ": expected " + std::to_string(rows) +
                                                            " lines, found " + std::to_string(row));
    *out = std::move(values);
    return Status();
}

std::string format_matrix(const std::vector<double> &values, size_t rows, size_t cols)
{
    std::string s;
    // A value in [0, 1] takes eight characters, as in 0.250000, plus one separator: a 2 x 3 matrix
    // needs 54 bytes.
    s.reserve(rows * cols * 9);
    char buf[32];
    for (size_t r = 0; r < rows; r++)
        for (size_t c = 0; c < cols; c++) {
            const int n = std::snprintf(buf, sizeof buf, "%.6f", values[r * cols + c]);
            s.append(buf, static_cast<size_t>(n));
            // The last column ends the line instead of adding a space.
            s.push_back(c + 1 == cols ? '\n' : ' ');
        }
    return s;
}

Status write_matrix(const std::string &path, const std::vector<double> &values, size_t rows, size_t cols)
{
    return write_file_atomically(path, format_matrix(values, rows, cols));
}

}  // namespace tarnix
