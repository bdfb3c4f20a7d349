/*
 * Prepares names and numbers for use inside SVG and HTML. A name that needs cutting goes through
 * shorten first and escape_markup second, since the other order could split a character reference.
 */
#include "markup.h"

#include <cmath>
#include <cstdio>

namespace tarnix {

std::string escape_markup(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Without the cast, UTF-8 bytes from 0x80 up could be negative and count as control
        // characters.
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f)
                    out += "\xEF\xBF\xBD";
                else
                    out += ch;
        }
    }
    return out;
}

std::string svg_number(double x)
{
    // Integers print without decimals; others with two, trailing zeros cut.
    const double r = std::round(x * 100.0) / 100.0;
    char buf[64];
    // Works in whole hundredths: 12.5 becomes 1250, then "12.50", then "12.5".
    long long whole = std::llround(r * 100.0);
    const bool negative = whole < 0;
    if (negative) whole = -whole;
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", negative ? "-" : "", whole / 100, whole % 100);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

std::string shorten(const std::string &text, size_t max_chars)
{
    if (text.size() <= max_chars) return text;
    // Steps back while the first dropped byte continues a character. The ellipsis comes on top of
    // max_chars.
    size_t cut = max_chars;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut--;
    return text.substr(0, cut) + "\u2026";
}

}  // namespace tarnix
