// Sexes from a file beside the genotypes: a VCF names samples only, and a
// plink user keeps sexes in a .fam of the same samples or in a file for
// plink --update-sex (FID IID SEX).
#ifndef TARNIX_SEX_FILE_H
#define TARNIX_SEX_FILE_H

#include <string>
#include <vector>

#include "genotype_store.h"
#include "status.h"

namespace tarnix {

// The .fam sex code of a sex as read: "1" for male (1, M, m), "2" for
// female (2, F, f), "0" for anything else (plink's "unknown").
std::string fam_sex_code(const std::string &sex);

// Reads `path`, lines of 3 fields (FID IID SEX, as plink --update-sex
// reads) or of 6 (a .fam), and sets the sex ("1", "2" or "0") of each
// individual a line names: by FID and IID, by the IID alone when the
// individual has one ID (a VCF sample: FID = IID), or by FID_IID (plink's
// VCF export names samples so). Individuals no line names keep theirs. A
// sex other than 1, 2, 0, -9, M, F, U (either case), a line of another
// field count, a line naming an individual twice or no line naming any
// individual is an invalid_input error naming the file (and the line).
// *note receives the log's line: how many individuals got which sex, and
// how many lines named no one.
Status apply_sex_file(const std::string &path, std::vector<Individual> *individuals, std::string *note);

}  // namespace tarnix

#endif
