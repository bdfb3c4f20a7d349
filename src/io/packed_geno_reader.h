// EIGENSOFT's packed binary .geno files, the two layouts convertf and the
// ancient-DNA panels use: PACKEDANCESTRYMAP (a "GENO" header, one record a
// SNP) and TGENO (a "TGENO" header, one record an individual). The .snp
// and .ind beside them are EIGENSTRAT's (eigenstrat_reader.h reads them).
#ifndef TARNIX_PACKED_GENO_READER_H
#define TARNIX_PACKED_GENO_READER_H

#include <cstddef>
#include <string>
#include <string_view>

#include "genotype_store.h"
#include "status.h"

namespace tarnix {

// The packed layout a .geno's first bytes name, if any.
enum class PackedGenoLayout { none, by_snp, by_individual };
PackedGenoLayout packed_geno_layout(std::string_view first_bytes);

// Reads the packed .geno `bytes` (the whole file at `path`, `layout` not
// none) into *g, n_individuals x n_markers as the .ind (`ind_path`) and the
// .snp (`snp_path`) counted them.
//
// The file is records of max(48, ceil(n / 4)) bytes, n the genotypes a
// record holds (the individuals for GENO, the SNPs for TGENO). The first
// record is the header: ASCII `MAGIC n_individuals n_snps ind_hash
// snp_hash` (the hashes in hexadecimal), padded with zero bytes. Each
// later record packs its genotypes four to a byte, the first in the two
// highest bits, each the count of reference alleles (0, 1, 2) or 3 for
// missing. The reference allele is the .snp's fifth column, A1, as the
// text reader keeps it; the store's bytes are those of the .bed route.
//
// Errors name the file: a header that is not five fields or whose counts
// or hashes are not numbers, counts that disagree with the .ind or the
// .snp (naming it), a file shorter than its records (naming the first
// incomplete SNP or individual) or longer.
Status read_packed_geno(std::string_view bytes, PackedGenoLayout layout, const std::string &path,
                        const std::string &ind_path, const std::string &snp_path, size_t n_individuals,
                        size_t n_markers, PackedGenotypes *g);

}  // namespace tarnix

#endif
