#include "palette.h"

namespace tarnix {

namespace {
// Okabe–Ito, ordered so that the first few (the usual small K) differ most
// in lightness as well as hue; then Tol's muted colours.
const char *const kColours[] = {
    "#0072B2", "#E69F00", "#009E73", "#CC79A7", "#56B4E9", "#D55E00", "#F0E442", "#000000",
    "#332288", "#88CCEE", "#44AA99", "#117733", "#999933", "#DDCC77", "#CC6677", "#882255",
    "#AA4499", "#DDDDDD",
};
constexpr size_t kCount = sizeof kColours / sizeof kColours[0];
}  // namespace

std::string component_colour(size_t k) { return kColours[k % kCount]; }

size_t palette_size() { return kCount; }

}  // namespace tarnix
