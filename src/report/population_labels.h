// Which population each individual belongs to, for grouping the bar plots:
// from a labels file (`FID IID POP` per line) or, without one, the .fam
// family ID.
#ifndef TARNIX_REPORT_POPULATION_LABELS_H
#define TARNIX_REPORT_POPULATION_LABELS_H

#include <string>
#include <utility>
#include <vector>

#include "status.h"

namespace tarnix {

// One individual's identity as in the .fam file.
struct IndividualId {
    std::string fid, iid;
};

// Reads `path` (lines "FID IID POP", fields separated by blanks; blank lines
// and lines starting with '#' skipped) and gives each of `individuals` its
// POP in *populations (same order). Errors name the file and line: a line
// without exactly three fields, an individual listed twice, an individual
// listed that is not in the data, or one of the data missing from the file.
// Lines of `filtered_out` individuals (in the input, removed by a filter)
// are skipped: a labels file follows the input's .fam.
Status read_population_labels(const std::string &path, const std::vector<IndividualId> &individuals,
                              std::vector<std::string> *populations,
                              const std::vector<IndividualId> &filtered_out = {});

// The family IDs as population names: what a .fam made by PLINK from a
// population-coded data set holds.
std::vector<std::string> populations_from_fid(const std::vector<IndividualId> &individuals);

}  // namespace tarnix

#endif
