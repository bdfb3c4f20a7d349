#include "markup.h"

#include <cmath>
#include <cstdio>

namespace tarnix {

std::string escape_markup(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        const char ch = text[i];
        const unsigned char c = static_cast<unsigned char>(ch);
        // The bidirectional embeddings, overrides and isolates (U+202A-202E,
        // U+2066-2069; UTF-8 E2 80 AA-AE, E2 81 A6-A9) are dropped: an
        // unmatched U+202E in one label reverses the legend text after it,
        // and SVG text has no <bdi> to contain it.
        if (c == 0xE2 && i + 2 < text.size()) {
            const unsigned char b = static_cast<unsigned char>(text[i + 1]), d = static_cast<unsigned char>(text[i + 2]);
            if ((b == 0x80 && d >= 0xAA && d <= 0xAE) || (b == 0x81 && d >= 0xA6 && d <= 0xA9)) {
                i += 2;
                continue;
            }
        }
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
