// The colour of each aligned ancestry component in every plot.
#ifndef TARNIX_REPORT_PALETTE_H
#define TARNIX_REPORT_PALETTE_H

#include <cstddef>
#include <string>

namespace tarnix {

// "#rrggbb" for component k (from 0). The first eight are Okabe & Ito's
// colour-blind-safe set, the next ten Paul Tol's "muted" set; past 18
// components the list repeats, since no palette keeps so many apart.
std::string component_colour(size_t k);

// Number of colours before the list repeats.
size_t palette_size();

}  // namespace tarnix

#endif
