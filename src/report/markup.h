// Text from users' files (IDs, population names, file names) put into SVG
// and HTML. Everything such goes through escape_markup, so that a name like
// "<script>" or "A&B" shows as text and never becomes markup.
#ifndef TARNIX_REPORT_MARKUP_H
#define TARNIX_REPORT_MARKUP_H

#include <string>

namespace tarnix {

// `text` with & < > " ' replaced by character references, and with control
// characters other than tab and line feed (not allowed in XML 1.0) replaced
// by U+FFFD, so the result is safe in element content and in quoted
// attribute values of both SVG and HTML. The bidirectional embedding,
// override and isolate characters (U+202A-202E, U+2066-2069) are removed,
// so that no name can reorder the text around it.
std::string escape_markup(const std::string &text);

// Text of at most `max_chars` bytes, not split inside a UTF-8 character,
// with an ellipsis when cut.
std::string shorten(const std::string &text, size_t max_chars);

// A number for SVG coordinates: fixed notation, at most two decimals,
// independent of the C locale.
std::string svg_number(double x);

}  // namespace tarnix

#endif
