// ANGSD's Beagle genotype-likelihood file (-doGlf 2), plain or gzip/BGZF:
//   marker  allele1  allele2  Ind0  Ind0  Ind0  Ind1  Ind1  Ind1 ...
//   chr_pos a1       a2       l0    l1    l2    l0    l1    l2   ...
// three likelihoods per individual, for a1/a1, a1/a2, a2/a2 (a2 the allele
// P counts). Alleles are 0-3 (A, C, G, T) or letters. A marker's chromosome
// and position are its name split at the last underscore (a name without
// one, or with a position that is not a number, keeps the name as the
// chromosome and position 0).
#ifndef TARNIX_BEAGLE_READER_H
#define TARNIX_BEAGLE_READER_H

#include <string>
#include <vector>

#include "genotype_input.h"
#include "gl_store.h"
#include "status.h"

namespace tarnix {

// Reads `path` into *store. `names`, when not null, are the individuals
// (from --fam), which must be as many as the file's triples; otherwise each
// is named by its header column (FID = IID = the name). A triple of equal
// values is flat (no information). Rejected with the file and line: a
// header or row whose column count is not 3 + 3N (N >= 1), a row of another
// width than the header, a value that is negative or not a finite number, a
// triple that sums to zero, an allele that is neither 0-3 nor a letter.
// On error *store is left empty.
Status read_beagle(const std::string &path, const std::vector<Individual> *names, GlStore *store,
                   ReadReport *report);

// Splits "chr_pos" at the last underscore.
void split_beagle_marker(const std::string &name, std::string *chrom, int64_t *pos);

}  // namespace tarnix

#endif
