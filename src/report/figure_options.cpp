/*
 * Turns the text of the bar plot's flags into checked values, or into a usage error saying what is
 * wrong. Each parser builds its result in a local and writes the caller's output only after the
 * whole text has passed, so a failed call leaves that output unchanged. Lists go through
 * split_commas and trimmed, which keep empty entries visible so that the parsers can refuse them.
 * Group names are checked twice: parse_group_order looks at the text alone, and check_group_order
 * then compares its result with the individuals' populations.
 */
#include "figure_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>

#include "analysis_options.h"
#include "fit_options.h"
#include "format_number.h"
#include "palette.h"

namespace tarnix {

namespace {
// The result has at least one part, and empty parts are kept: "" gives one empty string, "A,"
// gives two parts and "A,,B" three. Callers rely on this to notice a missing entry.
std::vector<std::string> split_commas(const std::string &text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

// Text of blanks alone comes back empty, because a stops at b. The carriage return of a Windows
// line ending counts as space and goes too. The casts are needed since isspace is undefined for
// negative char values.
std::string trimmed(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) a++;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) b--;
    return s.substr(a, b - a);
}

std::string k_list_text(const std::vector<int> &ks)
{
    std::string s;
    for (int K : ks) s += (s.empty() ? "" : ", ") + std::to_string(K);
    return s;
}
}  // namespace

Status parse_group_order(const std::string &text, std::vector<std::string> *order)
{
    std::vector<std::string> names;
    // A file is taken when one of that name exists: a list of groups has no
    // reason to match a file name, and names with commas need a file.
    std::ifstream file(text);
    // Empty text goes to the list branch, where its single empty part is refused.
    if (file.good() && !text.empty()) {
        std::string line;
        // A line is not split at commas, so a name such as "North, coast" stays whole.
        while (std::getline(file, line)) {
            line = trimmed(line);
            if (!line.empty()) names.push_back(line);
        }
        // getline stops in the same way at the end of the file and at a read error; only the error
        // sets badbit. Without this test a partly read file would pass as a short list.
        if (file.bad()) return Status::error(StatusCode::io_error, text + ": cannot be read");
        if (names.empty()) return Status::error(StatusCode::usage, text + ": names no group");
    } else {
        for (const std::string &part : split_commas(text)) {
            const std::string name = trimmed(part);
            if (name.empty())
                return Status::error(StatusCode::usage, "'" + text + "' has an empty group name (a list is A,B,C; a file "
                                                        "of that name was not found)");
            names.push_back(name);
        }
    }
    // The set only finds repeats; names keeps the order given. Names are compared after trimming
    // and with case, so "A, A" is a repeat and "A,a" is not.
    std::set<std::string> seen;
    for (const std::string &n : names)
        if (!seen.insert(n).second) return Status::error(StatusCode::usage, "group '" + n + "' is named twice");
    *order = std::move(names);
    return Status();
}

Status check_group_order(const std::vector<std::string> &order, const std::vector<std::string> &populations)
{
    // An empty order passes. Only the first name that is not found is reported.
    const std::set<std::string> groups(populations.begin(), populations.end());
    for (const std::string &g : order)
        if (groups.count(g) == 0) {
            std::vector<std::string> known;
            // Names are listed in the order of their first individual. Empty populations are left
            // out, so if all are empty the list is too, and the message asks for labels instead.
            for (const std::string &p : populations)
                if (!p.empty() && std::find(known.begin(), known.end(), p) == known.end()) known.push_back(p);
            std::string list;
            // With 13 groups the message shows 12 and then ", ...".
            for (size_t x = 0; x < known.size() && x < 12; x++) list += (x ? ", " : "") + known[x];
            if (known.size() > 12) list += ", ...";
            return Status::error(StatusCode::usage,
                                 "--group-order: '" + g + "' is not a group of the individuals (" +
                                     (known.empty() ? std::string("they are not grouped: give --labels FILE")
                                                    : "groups: " + list) +
                                     ")");
        }
    return Status();
}

Status parse_colours(const std::string &text, int max_k, std::vector<std::string> *colours)
{
    std::vector<std::string> list;
    if (text == "default") {
        // The built-in list, repeating past its end as without the flag.
        colours->clear();
        return Status();
    }
    // A palette name takes precedence over a colour list; the text is split only when no palette
    // has that name.
    if (!named_palette(text, &list)) {
        for (const std::string &part : split_commas(text)) {
            const std::string c = trimmed(part);
            // The length test comes first, so c[0] is read only when there is one: 4 is "#" and
            // three digits, 7 is "#" and six.
            const bool hex = (c.size() == 4 || c.size() == 7) && c[0] == '#' &&
                             std::all_of(c.begin() + 1, c.end(), [](char x) { return std::isxdigit(static_cast<unsigned char>(x)) != 0; });
            if (!hex) {
                // One word without "#" was probably meant as a palette name, so "red" gets the
                // list of palettes. "#12" and the "red" of "red,blue" are reported as bad colours
                // instead.
                if (text.find(',') == std::string::npos && (c.empty() || c[0] != '#'))
                    return Status::error(StatusCode::usage, "'" + text + "' is not a palette (" + palette_names() +
                                                                ") or a colour #rrggbb");
                return Status::error(StatusCode::usage, "'" + c + "' is not a colour #rrggbb or #rgb");
            }
            // #rgb is #rrggbb with each digit doubled, as in CSS.
            list.push_back(c.size() == 7 ? c : std::string{'#', c[1], c[1], c[2], c[2], c[3], c[3]});
        }
    }
    // This holds for palettes as well as lists: 3 colours with max_k 4 are refused. Only
    // "default", which returned above, may repeat colours.
    if (static_cast<int>(list.size()) < max_k)
        return Status::error(StatusCode::usage, std::to_string(list.size()) + " colour" + (list.size() == 1 ? "" : "s") +
                                                    " for K up to " + std::to_string(max_k) +
                                                    ": every component needs one of its own");
    *colours = std::move(list);
    return Status();
}

Status parse_plot_k(const std::string &text, const std::vector<int> &fitted, std::vector<int> *plot_k)
{
    std::vector<int> ks;
    TARNIX_RETURN_IF_ERROR(parse_k_values(text, kMaxK, &ks));
    // With 2, 3 and 4 fitted, "3,5" fails at 5 and the message lists "2, 3, 4".
    for (int K : ks)
        if (std::find(fitted.begin(), fitted.end(), K) == fitted.end())
            return Status::error(StatusCode::usage, "K=" + std::to_string(K) + " is not one of the K fitted (" +
                                                        k_list_text(fitted) + ")");
    *plot_k = std::move(ks);
    return Status();
}

Status parse_plot_size(const std::string &text, double *width, double *height)
{
    const std::vector<std::string> parts = split_commas(text);
    double v[2] = {0, 0};
    // "7" and "7,4,2" fail here, and the loop then reads no number.
    bool ok = parts.size() == 2;
    for (size_t x = 0; ok && x < 2; x++) {
        const std::string p = trimmed(parts[x]);
        char *end = nullptr;
        // For empty text strtod would stop at the start, which is also the end, and look like a
        // full parse; hence the separate test. Comparing end with the end of the text refuses
        // "7in", and isfinite refuses "inf", "nan" and the overflowing "1e999".
        v[x] = p.empty() ? 0 : std::strtod(p.c_str(), &end);
        ok = !p.empty() && end == p.c_str() + p.size() && std::isfinite(v[x]);
    }
    if (!ok) return Status::error(StatusCode::usage, "'" + text + "' is not W,H in inches (e.g. 7,4)");
    if (v[0] <= 0 || v[1] <= 0) return Status::error(StatusCode::usage, "'" + text + "': both sizes must be positive");
    // Far past any page or screen: a typo, not a figure.
    if (v[0] > 200 || v[1] > 200) return Status::error(StatusCode::usage, "'" + text + "': at most 200 inches a side");
    *width = v[0];
    *height = v[1];
    return Status();
}

Status check_font_size(double size)
{
    // Written as a negated range so that NaN, which fails both comparisons, is refused. Both
    // limits are themselves allowed.
    if (!(size >= kMinFontSize && size <= kMaxFontSize))
        return Status::error(StatusCode::usage, "a font size from " + std::to_string(static_cast<int>(kMinFontSize)) +
                                                    " to " + std::to_string(static_cast<int>(kMaxFontSize)) +
                                                    " (pixels, 1/96 inch), not " + format_number("%g", size));
    return Status();
}

}  // namespace tarnix
