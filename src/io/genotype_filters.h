// The filters users run before every admixture analysis, with plink1.9's
// semantics and order: --mind (individuals), then --geno (markers, over the
// individuals kept), then --maf (over the same). Applied to the store in
// place: no second copy of the genotypes is made.
#ifndef TARNIX_GENOTYPE_FILTERS_H
#define TARNIX_GENOTYPE_FILTERS_H

#include <cstddef>
#include <string>
#include <vector>

#include "genotype_store.h"
#include "status.h"

namespace tarnix {

struct FilterOptions {
    double maf;   // drop markers whose minor allele frequency is below maf (0 = off)
    double geno;  // drop markers missing in more than this fraction of individuals (1 = off)
    double mind;  // drop individuals missing at more than this fraction of markers (1 = off)
};

// The defaults: every filter off.
FilterOptions default_filter_options();

// A usage error naming the flag (--maf, --geno, --mind) when a value is out
// of range: maf in [0, 0.5], geno and mind in [0, 1].
Status check_filter_options(const FilterOptions &options);

struct FilterReport {
    // One line per filter that is on, and one for the markers with a single
    // observed allele when there are any; for the user's log.
    std::vector<std::string> lines;
    // Input positions (0-based) of the individuals and markers kept, in order.
    std::vector<size_t> kept_individuals, kept_markers;
    // Positions in the filtered store of the markers with no copy of one of
    // their alleles among the kept individuals (all-missing ones included).
    // They stay in the store, so that its rows keep matching the input's
    // marker list; the engine leaves them out of the estimation.
    std::vector<size_t> monomorphic_markers;
};

// Filters *store in place. Comparisons as plink1.9 makes them: an individual
// goes when its missing count exceeds mind x markers, a marker when its
// missing count exceeds geno x individuals kept, or when its minor allele
// frequency (among the called alleles of the individuals kept) is below maf.
// Every individual counts, founder or not, and every chromosome is read as
// diploid. When a filter would remove every individual or every marker the
// result is an invalid_input error naming the flag and the store is left
// as it was.
Status apply_filters(const FilterOptions &options, GenotypeStore *store, FilterReport *report);

}  // namespace tarnix

#endif
