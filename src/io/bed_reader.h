// The PLINK 1 binary genotype file (.bed), SNP-major, read straight into the
// store: its rows are already in the store's encoding.
#ifndef TARNIX_BED_READER_H
#define TARNIX_BED_READER_H

#include <cstddef>
#include <string>

#include "genotype_store.h"
#include "status.h"

namespace tarnix {

// Reads `path` into *genotypes as n_markers rows of n_individuals codes.
// The file must start with the magic bytes 6C 1B 01 and hold exactly
// 3 + n_markers * ceil(n_individuals / 4) bytes. Padding bits are cleared.
// On error *genotypes is left empty.
Status read_bed_matrix(const std::string &path, size_t n_individuals, size_t n_markers, PackedGenotypes *genotypes);

// Reads PREFIX.fam, PREFIX.bim and PREFIX.bed into *store (left empty on
// error). Calls in the .bed's padding bits are judged by padding_verdict()
// (bed_range.h): many are an error naming the .fam, a few a line in *note
// when given (empty otherwise).
Status read_bfile(const std::string &prefix, GenotypeStore *store, std::string *note = nullptr);

}  // namespace tarnix

#endif
