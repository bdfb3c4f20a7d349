// Which population each individual belongs to, for grouping the bar plots:
// from a labels file or, without one, the .fam family ID when it looks like
// a population code.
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

// Reads `path` and gives each of `individuals` its population in
// *populations (same order). Three layouts are read, told apart by whether
// the first line (or the second, the first being a header) names an
// individual of the data:
//   FID IID POP   per line (PLINK-style), any order;
//   IID POP       per line, when IIDs are unique;
//   POP           per line in the order of the input's .fam (pong's and
//                 pophelper's ind2pop files), optionally under one header;
// and a file named *.ind is EIGENSOFT's `ID sex population` (the ID an
// IID, the sex M, F or U), read as IID POP.
// Fields are separated by tabs when a line has one, so that names may hold
// spaces, else by blanks (a name's words after the IDs are joined by one
// space). Blank lines and lines starting with '#' are skipped, CR LF is
// read as LF. Errors name the file and line: a line without its fields, an
// individual listed twice, one not in the data, one of the data missing,
// a one-column file of the wrong length. Lines of `filtered_out`
// individuals (in the input, removed by a filter) are skipped: a labels
// file follows the input's .fam; a one-column file, which names no one,
// is refused when a filter removed individuals.
Status read_population_labels(const std::string &path, const std::vector<IndividualId> &individuals,
                              std::vector<std::string> *populations,
                              const std::vector<IndividualId> &filtered_out = {});

// The family IDs as population names: what a .fam made by PLINK from a
// population-coded data set holds.
std::vector<std::string> populations_from_fid(const std::vector<IndividualId> &individuals);

// The family IDs as groups, when they look like population codes: on
// average at least three individuals per family ID. Otherwise (trios, or
// FID = IID as from a VCF) every entry of `populations` is "", meaning no
// groups.
struct FidGrouping {
    std::vector<std::string> populations;
    size_t families = 0;  // distinct family IDs
    bool grouped = false;
};
FidGrouping group_by_fid(const std::vector<IndividualId> &individuals);

}  // namespace tarnix

#endif
