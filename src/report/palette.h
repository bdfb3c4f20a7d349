// The colour of each aligned ancestry component in every plot.
#ifndef TARNIX_REPORT_PALETTE_H
#define TARNIX_REPORT_PALETTE_H

#include <cstddef>
#include <string>
#include <vector>

namespace tarnix {

// "#rrggbb" for component k (from 0). The first eight are Okabe & Ito's
// colour-blind-safe set, the next ten Paul Tol's "muted" set; past 18
// components the list repeats, since no palette keeps so many apart.
std::string component_colour(size_t k);

// Number of colours before the list repeats.
size_t palette_size();

// The colours of a palette by name: "default" (component_colour's list),
// "okabe-ito" (8), "tol-muted" (10), "tol-bright" (7), "tableau10" (10),
// "set1" (ColorBrewer, 9), "greys" (6, for print in black and white).
// False for any other name.
bool named_palette(const std::string &name, std::vector<std::string> *colours);

// The names named_palette knows, comma-separated, for messages and --help.
std::string palette_names();

}  // namespace tarnix

#endif
