/*
 * Holds one fixed table of named colour lists and serves it by component number or by name. The
 * list behind component_colour is also copied into the table as "default", so both ways of asking
 * give the same colours in the same order. Nothing changes after the table is built, and callers
 * get copies.
 */
#include "palette.h"

#include <vector>

namespace tarnix {

namespace {
// Okabe–Ito, ordered so that the first few (the usual small K) differ most
// in lightness as well as hue; then Tol's muted colours.
const char *const kColours[] = {
    "#0072B2", "#E69F00", "#009E73", "#CC79A7", "#56B4E9", "#D55E00", "#F0E442", "#000000",
    "#332288", "#88CCEE", "#44AA99", "#117733", "#999933", "#DDCC77", "#CC6677", "#882255",
    "#AA4499", "#DDDDDD",
};
// Taken from the array itself, so a colour added to the list moves the repeat point,
// palette_size() and "default" together.
constexpr size_t kCount = sizeof kColours / sizeof kColours[0];
}  // namespace

// With 18 colours, k = 17 gives the last one and k = 18 gives the first again.
std::string component_colour(size_t k) { return kColours[k % kCount]; }

size_t palette_size() { return kCount; }

namespace {
struct NamedPalette {
    const char *name;
    std::vector<std::string> colours;
};
const std::vector<NamedPalette> &palettes()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<NamedPalette> all = {
        {"default", std::vector<std::string>(kColours, kColours + kCount)},
        {"okabe-ito", {"#E69F00", "#56B4E9", "#009E73", "#F0E442", "#0072B2", "#D55E00", "#CC79A7", "#000000"}},
        {"tol-muted",
         {"#332288", "#88CCEE", "#44AA99", "#117733", "#999933", "#DDCC77", "#CC6677", "#882255", "#AA4499", "#DDDDDD"}},
        {"tol-bright", {"#4477AA", "#EE6677", "#228833", "#CCBB44", "#66CCEE", "#AA3377", "#BBBBBB"}},
        {"tableau10",
         {"#4E79A7", "#F28E2B", "#E15759", "#76B7B2", "#59A14F", "#EDC948", "#B07AA1", "#FF9DA7", "#9C755F", "#BAB0AC"}},
        {"set1", {"#E41A1C", "#377EB8", "#4DAF4A", "#984EA3", "#FF7F00", "#FFFF33", "#A65628", "#F781BF", "#999999"}},
        {"greys", {"#000000", "#D9D9D9", "#737373", "#F7F7F7", "#404040", "#A6A6A6"}},
    };
    return all;
}
}  // namespace

bool named_palette(const std::string &name, std::vector<std::string> *colours)
{
    // The match is exact, case included: "Set1" does not find "set1".
    for (const NamedPalette &p : palettes())
        if (name == p.name) {
            *colours = p.colours;
            return true;
        }
    // *colours has not been written here, so the caller keeps what it held.
    return false;
}

std::string palette_names()
{
    std::string s;
    for (const NamedPalette &p : palettes()) s += (s.empty() ? "" : ", ") + std::string(p.name);
    return s;
}

}  // namespace tarnix
