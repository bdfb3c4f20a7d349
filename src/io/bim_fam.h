// The two text companions of a PLINK .bed: .fam (one individual a line) and
// .bim (one marker a line).
#ifndef TARNIX_BIM_FAM_H
#define TARNIX_BIM_FAM_H

#include <string>
#include <vector>

#include "genotype_store.h"
#include "status.h"

namespace tarnix {

// Reads a .fam file: six whitespace-separated fields a line (FID IID father
// mother sex phenotype), kept as written. Blank lines are skipped. Errors
// name the file and the line.
Status read_fam(const std::string &path, std::vector<Individual> *individuals);

// Reads a .bim file: six fields a line (chromosome, name, cM, base-pair
// position, allele1, allele2). Any chromosome code is accepted as written.
// Blank lines are skipped. Errors name the file and the line.
Status read_bim(const std::string &path, std::vector<Marker> *markers);

}  // namespace tarnix

#endif
