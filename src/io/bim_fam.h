// The two text companions of a PLINK .bed: .fam (one individual a line) and
// .bim (one marker a line).
#ifndef TARNIX_BIM_FAM_H
#define TARNIX_BIM_FAM_H

#include <string>
#include <string_view>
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

// An empty record vector with room for a marker on every line of `text` (a
// .bim or a .map), so it is allocated once instead of regrowing: a record
// is several times its text, tens of megabytes for a large file, and
// touching fresh memory twice over costs more than the parsing.
std::vector<Marker> marker_records_for(std::string_view text);

}  // namespace tarnix

#endif
