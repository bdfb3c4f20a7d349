// What a front-end checks about its data before fitting, the same for the
// command line, MPI and Python: data with no observed genotype are
// refused (they would fit nothing and return the random start as a
// result), and K not below the number of individuals runs with a warning.
#ifndef TARNIX_ENGINE_DATA_CHECKS_H
#define TARNIX_ENGINE_DATA_CHECKS_H

#include <cstddef>
#include <string>

#include "genotype_store.h"
#include "gl_store.h"
#include "status.h"

namespace tarnix {

// True when the store holds at least one call. Data with any call at all
// answer at the first rows, so only data without one are read through.
bool holds_a_call(const PackedGenotypes &g);

// True when at least one likelihood triple is not flat.
bool holds_a_likelihood(const PackedLikelihoods &l);

// The invalid_input error for data without an observed genotype: "SOURCE:
// no genotype is observed in the I individuals and M markers (WHY); there
// is nothing to estimate from".
Status no_observed_genotype(const std::string &source, size_t individuals, size_t markers, const std::string &why);

// "K = 5 is not below the 4 individuals; ..." (no "warning: ", no line
// end), or "" when K is below the individuals.
std::string k_versus_individuals_warning(int K, size_t individuals);

}  // namespace tarnix

#endif
