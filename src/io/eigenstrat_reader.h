// EIGENSTRAT genotypes, as EIGENSOFT's convertf writes them and ADMIXTURE
// reads them: PREFIX.geno (text: one line a SNP, one character an
// individual; or packed binary), PREFIX.snp (one line a SNP) and
// PREFIX.ind (one line an individual).
#ifndef TARNIX_EIGENSTRAT_READER_H
#define TARNIX_EIGENSTRAT_READER_H

#include <string>

#include "genotype_store.h"
#include "status.h"

namespace tarnix {

// Reads PREFIX.geno, PREFIX.snp and PREFIX.ind into *store (left empty on
// error). Errors name the file and the line.
//
// .ind: `ID sex population`; the individual becomes FID = IID = ID, sex M,
// F, U as the .fam codes 1, 2, 0 (any other sex, a population name in its
// column for one, is an error naming the line), father and mother "0",
// phenotype "-9".
// .snp: `ID chromosome genetic_position physical_position [ref alt]`; the
// genetic position (Morgans in EIGENSTRAT) is kept as written. allele1 (A1)
// is ref and allele2 (A2) alt, so P is the frequency of alt; without the
// two allele columns they are "1" and "2", PLINK's numeric allele names.
// .geno: per SNP, one of 0, 1, 2 (copies of ref) or 9 (missing) for each
// .ind line, in .ind order. Blank lines of the three files are skipped.
// A .geno whose first bytes are a "GENO" or "TGENO" header is EIGENSOFT's
// packed binary (PACKEDANCESTRYMAP or TGENO; packed_geno_reader.h), read
// into the same store bytes.
Status read_eigenstrat(const std::string &prefix, GenotypeStore *store);

}  // namespace tarnix

#endif
