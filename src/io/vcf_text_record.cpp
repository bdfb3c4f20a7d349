/*
 * Checks one VCF data line as raw text, without building a parsed record. The fault check cuts the
 * line at its tabs in a single scan, then tests the column count and some fixed columns in order,
 * returning the first problem as words. The place function works on its own from the same raw
 * line, to label a record in a message. Neither keeps state between calls.
 */
#include "vcf_text_record.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tarnix {

namespace {

const char *const kFixed[] = {"CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT"};

std::string column_name(size_t c)
{
    // c counts from 0 and the text from 1, so c = 9 gives "10 (sample 1)".
    return c < 9 ? std::to_string(c + 1) + " (" + kFixed[c] + ")" : std::to_string(c + 1) + " (sample " + std::to_string(c - 8) + ")";
}

bool all_digits(std::string_view s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool is_number(std::string_view s)
{
    if (s.empty() || s.size() > 64) return false;
    // strtod needs a terminating null, which a string_view does not promise.
    const std::string copy(s);
    char *end = nullptr;
    std::strtod(copy.c_str(), &end);
    // strtod also takes "inf", "nan" and hexadecimal: none is a QUAL.
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
    // The whole text must be consumed: for "1.5e" strtod stops after "1.5", so it is refused.
    return end == copy.c_str() + copy.size();
}

}  // namespace

std::string vcf_text_record_fault(std::string_view line, size_t n_samples)
{
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // One pass over the bytes, the fixed columns kept: this runs on every
    // record, and a sample-rich line is mostly samples.
    std::string_view fixed[9];
    size_t columns = 0, start = 0;
    // i runs one past the last byte so that the end of the line closes the last column as a tab
    // would.
    for (size_t i = 0; i <= line.size(); i++) {
        if (i < line.size() && line[i] != '\t') {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if (c < 0x20 || c == 0x7f) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02x", c);
                return std::string("a control byte ") + hex + " in column " + column_name(columns);
            }
            continue;
        }
        if (columns < 9) fixed[columns] = line.substr(start, i - start);
        columns++;
        start = i + 1;
    }
    const size_t expected = 9 + n_samples;
    if (columns != expected)
        return "wrong number of columns (" + std::to_string(columns) + "); expected " + std::to_string(expected) +
               ": 8 fixed, FORMAT and one per sample of the header";
    if (fixed[0].empty()) return "an empty CHROM";
    if (!all_digits(fixed[1])) return "POS '" + std::string(fixed[1].substr(0, 40)) + "' is not a whole number";
    if (fixed[5] != "." && !is_number(fixed[5]))
        return "QUAL '" + std::string(fixed[5].substr(0, 40)) + "' is neither a number nor '.'";
    return std::string();
}

std::string vcf_text_record_place(std::string_view line)
{
    const size_t a = line.find('\t');
    if (a == std::string_view::npos) return std::string();
    const size_t b = line.find('\t', a + 1);
    // With just two columns b is npos, and min takes the rest of the line.
    std::string place(line.substr(0, std::min(b, line.size())));
    place[a] = ':';
    for (char &c : place)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return place.size() > 80 ? place.substr(0, 80) + "..." : place;
}

}  // namespace tarnix
