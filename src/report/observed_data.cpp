/*
 * Builds the identity in a fixed order: the filter facts common to every kind are written here,
 * and two virtual calls supply the rest.
 */
#include "observed_data.h"

namespace tarnix {

RunIdentity ObservedData::identity(const FilterOptions &filters, const FitOptions &options,
                                   const StartValues *start) const
{
    RunIdentity id;
    id.add("--maf", exact_text(filters.maf));
    id.add("--geno", exact_text(filters.geno));
    id.add("--mind", exact_text(filters.mind));
    add_own_filter_facts(filters, &id);
    const RunIdentity fit = fit_facts(options, start);
    id.facts.insert(id.facts.end(), fit.facts.begin(), fit.facts.end());
    return id;
}

}  // namespace tarnix
