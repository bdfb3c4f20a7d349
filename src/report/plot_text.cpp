/*
 * Estimates text sizes from character classes alone and builds the label geometry and line
 * breaking on that estimate. text_width feeds both outline, which turns a label's box into four
 * corners, and wrap_text, which fills lines greedily. any_overlap makes the outlines, sorts them
 * by left edge and runs the pairwise test on neighbours that share some horizontal range. No state
 * is kept between calls.
 */
#include "plot_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tarnix {

namespace {
// Whether two convex outlines overlap: no edge of either separates them.
bool overlap(const TextOutline &a, const TextOutline &b)
{
    // Edges of both boxes are tried, since the separating line may lie along an edge of only one
    // of them.
    for (const TextOutline *q : {&a, &b})
        for (int e = 0; e < 4; e++) {
            // The edge's normal, left at its own length: both boxes are projected on the same one,
            // so the scale does not affect the comparison.
            const double nx = -(q->y[(e + 1) % 4] - q->y[e]), ny = q->x[(e + 1) % 4] - q->x[e];
            double amin = 1e300, amax = -1e300, bmin = 1e300, bmax = -1e300;
            for (int i = 0; i < 4; i++) {
                const double pa = a.x[i] * nx + a.y[i] * ny, pb = b.x[i] * nx + b.y[i] * ny;
                amin = std::min(amin, pa), amax = std::max(amax, pa);
                bmin = std::min(bmin, pb), bmax = std::max(bmax, pb);
            }
            // Touching is not overlapping: spans 0 to 10 and 10 to 20 count as apart.
            if (amax <= bmin || bmax <= amin) return false;
        }
    return true;
}
}  // namespace

double text_width(const std::string &text, double font)
{
    // In units of the font size: "Ab 1" is 0.76 + 0.63 + 0.32 + 0.64 = 2.35, or 23.5 pixels at
    // font 10.
    double em = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;  // inside a UTF-8 character
        if (c >= 0x80) em += 0.85;
        else if (std::isupper(c)) em += 0.76;
        else if (std::islower(c)) em += 0.63;
        else if (std::isdigit(c)) em += 0.64;
        else if (c == ' ') em += 0.32;
        else em += 0.6;
    }
    return em * font;
}

TextOutline outline(const PlacedText &t, double font)
{
    const double w = text_width(t.text, font), x0 = t.centred ? -w / 2 : 0;
    // Ascent and descent of DejaVu Sans, with a little air.
    const double lx[4] = {x0, x0 + w, x0 + w, x0}, ly[4] = {-0.95 * font, -0.95 * font, 0.3 * font, 0.3 * font};
    // With y growing downwards a positive angle turns clockwise: at 90 degrees the baseline's end
    // (w, 0) lands at (0, w) below the anchor. The corners keep their order round the box, which
    // overlap() needs to take neighbouring ones as edges.
    const double a = t.angle * 3.14159265358979323846 / 180, c = std::cos(a), sn = std::sin(a);
    TextOutline q;
    for (int i = 0; i < 4; i++) {
        q.x[i] = t.x + lx[i] * c - ly[i] * sn;
        q.y[i] = t.y + lx[i] * sn + ly[i] * c;
    }
    return q;
}
double outline_right(const TextOutline &q) { return std::max({q.x[0], q.x[1], q.x[2], q.x[3]}); }
double outline_bottom(const TextOutline &q) { return std::max({q.y[0], q.y[1], q.y[2], q.y[3]}); }

bool any_overlap(const std::vector<PlacedText> &labels, double font)
{
    std::vector<TextOutline> q;
    for (const PlacedText &t : labels) q.push_back(outline(t, font));
    // By left edge, so that the scan of a label's neighbours stops at the
    // first one starting past its right edge.
    auto left = [](const TextOutline &o) { return std::min({o.x[0], o.x[1], o.x[2], o.x[3]}); };
    // Sorting loses the labels' order, which is harmless as only a yes or no is returned.
    std::sort(q.begin(), q.end(), [&](const TextOutline &a, const TextOutline &b) { return left(a) < left(b); });
    for (size_t a = 0; a < q.size(); a++)
        for (size_t b = a + 1; b < q.size() && left(q[b]) < outline_right(q[a]); b++)
            if (overlap(q[a], q[b])) return true;
    return false;
}

std::vector<std::string> wrap_text(const std::string &text, double room, double font)
{
    std::vector<std::string> lines;
    std::string line;
    size_t x = 0;
    while (x < text.size()) {
        size_t end = text.find(' ', x);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(x, end - x);
        x = end + 1;
        const std::string joined = line.empty() ? word : line + " " + word;
        if (text_width(joined, font) <= room) {
            line = joined;
            continue;
        }
        // The line so far goes out before an overlong word is cut, so the pieces follow it in
        // order.
        if (!line.empty()) lines.push_back(line);
        line.clear();
        // A word wider than the room is broken between characters.
        while (text_width(word, font) > room) {
            // cut ends at the last character boundary whose prefix still fits.
            size_t cut = 0, next = 0;
            while (next < word.size()) {
                size_t n = next + 1;
                while (n < word.size() && (static_cast<unsigned char>(word[n]) & 0xC0) == 0x80) n++;
                if (text_width(word.substr(0, n), font) > room) break;
                next = cut = n;
            }
            if (cut == 0) cut = 1;
            lines.push_back(word.substr(0, cut));
            word = word.substr(cut);
        }
        // The rest of a cut word stays open for the next words: "abcde f" at font 10 and room 30
        // gives "abcd" and "e f".
        line = word;
    }
    // Empty text yields one empty line, so the result has at least one entry.
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

}  // namespace tarnix
