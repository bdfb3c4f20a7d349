// The PLINK 2 sample file (.psam): one line a sample, its columns named by
// a #FID or #IID header line or, without one, laid out as a .fam.
#ifndef TARNIX_PSAM_READER_H
#define TARNIX_PSAM_READER_H

#include <string>
#include <vector>

#include "genotype_store.h"
#include "status.h"

namespace tarnix {

// Reads `path` into *individuals as plink2 --make-bed writes their .fam
// lines: FID "0" without an FID column, father and mother "0" without
// PAT/MAT, sex 1 (1, M, m), 2 (2, F, f) or 0 (anything else), phenotype the
// first column after the known ones (FID IID SID PAT MAT SEX), "-9" when it
// is missing (NA, nan) or absent. Header lines start with '#'; the last
// must start with #FID or #IID. Without a header the columns are FID IID
// PAT MAT SEX [PHENO1]. Each line needs at least the header's fields.
// Errors name the file and the line.
Status read_psam(const std::string &path, std::vector<Individual> *individuals);

}  // namespace tarnix

#endif
