/*
 * Tells whether the data hold anything to estimate from, and words the error for data that do not
 * and the warning for too large a K.
 */
#include "data_checks.h"

namespace tarnix {

bool holds_a_call(const PackedGenotypes &g)
{
    // Stops at the first call found; without markers or individuals the answer is false.
    for (size_t j = 0; j < g.n_markers(); j++)
        for (size_t i = 0; i < g.n_individuals(); i++)
            if (g.get(j, i) != kMissing) return true;
    return false;
}

bool holds_a_likelihood(const PackedLikelihoods &l)
{
    for (uint32_t w : l.words())
        if (!gl_is_flat(w)) return true;
    return false;
}

Status no_observed_genotype(const std::string &source, size_t individuals, size_t markers, const std::string &why)
{
    return Status::error(StatusCode::invalid_input, source + ": no genotype is observed in the " +
                                                        std::to_string(individuals) + " individuals and " +
                                                        std::to_string(markers) + " markers (" + why +
                                                        "); there is nothing to estimate from");
}

std::string k_versus_individuals_warning(int K, size_t individuals)
{
    // K < 1 is tested first because a negative K would become a huge size_t in the cast. With 3
    // individuals, K = 2 gives no warning and K = 3 does.
    if (K < 1 || static_cast<size_t>(K) < individuals) return std::string();
    return "K = " + std::to_string(K) + " is not below the " + std::to_string(individuals) +
           " individuals; the components cannot all be told apart";
}

}  // namespace tarnix
