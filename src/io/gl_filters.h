// The marker filters of genotype-likelihood input: --min-ind (markers with
// at least N informative individuals, that is with a triple that is not
// flat) and --maf on the site frequency estimated from the GLs (the
// maximum-likelihood frequency under Hardy-Weinberg, by EM, as ANGSD's
// -doMaf does). --geno and --mind are the genotype filters' and are refused
// for GLs by the front-end.
#ifndef TARNIX_GL_FILTERS_H
#define TARNIX_GL_FILTERS_H

#include <cstddef>
#include <string>
#include <vector>

#include "genotype_filters.h"
#include "gl_store.h"
#include "status.h"

namespace tarnix {

// The frequency of A2 at one marker from its n words: the EM
// f <- mean_i E[g_i | f] / 2 from f = 0.25 until it moves less than 1e-7
// (at most 200 steps). -1 when every entry is flat.
double gl_site_frequency(const uint32_t *row, size_t n);

// Drops the markers of *store that --min-ind or --maf removes (order: min-ind,
// then maf on those left); *kept receives the input positions of the
// markers kept, *lines one report line per filter that is on. An
// invalid_input error naming the flag when no marker would be left (the
// store is then unchanged).
Status apply_gl_filters(const FilterOptions &options, GlStore *store, std::vector<size_t> *kept,
                        std::vector<std::string> *lines);

}  // namespace tarnix

#endif
