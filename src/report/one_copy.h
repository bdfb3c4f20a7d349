// --haploid: the chromosomes males carry once (ADMIXTURE's
// --haploid="male:23,24"). Males are sex code 1 (the .fam's, the .ind's M,
// or a sex file's); everyone else stays diploid there.
#ifndef TARNIX_REPORT_ONE_COPY_H
#define TARNIX_REPORT_ONE_COPY_H

#include <string>
#include <vector>

#include "chromosome_codes.h"
#include "fit_options.h"
#include "genotype_filters.h"
#include "genotype_store.h"
#include "status.h"

namespace tarnix {

// Reads "male:LIST", LIST comma-separated chromosome codes (23 or X, 24 or
// Y, 25 or XY, 26 or MT, any other code as written, a "chr" prefix
// ignored). A usage error naming --haploid otherwise.
Status parse_haploid(const std::string &text, std::vector<std::string> *chromosomes);

// The filters' view of --haploid (`haploid` as given to parse_haploid(),
// "" for none): filters->one_copy_chromosomes, so that --maf counts a
// male's call there as one allele, as plink does.
Status one_copy_filters(const std::string &haploid, FilterOptions *filters);

// Marks in fit->marker_one_copy the store's markers on `chromosomes` and in
// fit->individual_one_copy its males (sex "1"). A male's heterozygous call
// on such a marker is an invalid_input error naming `source`, the
// individual and the marker; `sex_origin` says where the sex was read
// ("sex 1 in the .fam", "M in the .ind", ...). Data without a male are an
// invalid_input error too, naming `sex_origin`: the option would change
// nothing, which is never what was asked.
Status mark_one_copy_calls(const std::vector<std::string> &chromosomes, const std::string &source,
                           const std::string &sex_origin, const GenotypeStore &store, FitOptions *fit);

// The log line: which chromosomes, how many males and markers.
std::string one_copy_summary(const std::vector<std::string> &chromosomes, const std::string &sex_origin, size_t males,
                             size_t markers);

}  // namespace tarnix

#endif
