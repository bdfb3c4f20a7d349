// PLINK text genotypes: PREFIX.ped (one individual a line) with PREFIX.map
// (one marker a line).
#ifndef TARNIX_PED_READER_H
#define TARNIX_PED_READER_H

#include <string>
#include <vector>

#include "genotype_input.h"
#include "genotype_store.h"
#include "status.h"

namespace tarnix {

// Reads PREFIX.map (chromosome, name, cM, position; or 3 fields without cM)
// into *markers, alleles left empty. Errors name the file and the line.
Status read_map(const std::string &path, std::vector<Marker> *markers);

// Reads PREFIX.ped and PREFIX.map into *store (left empty on error).
// A .ped line holds the six .fam fields and then two allele tokens per
// marker: any two distinct tokens per marker (1/2, A/C/G/T, longer strings),
// "0" for a missing allele. A call with one missing allele is read as
// missing and counted in a note of *report.
// Allele order, as `plink1.9 --file PREFIX --make-bed` writes it (with or
// without --keep-allele-order, which does not apply to text input): allele1
// (A1) is the less frequent allele among the calls, allele2 (A2) the more
// frequent; on a tie A2 is the allele met first in file order. A marker with
// one observed allele gets allele1 "0"; one with none gets "0" and "0".
// The .ped is mapped while it is read: truncating it meanwhile raises
// SIGBUS (the front-ends report it as an input error).
Status read_ped(const std::string &prefix, GenotypeStore *store, ReadReport *report);

}  // namespace tarnix

#endif
