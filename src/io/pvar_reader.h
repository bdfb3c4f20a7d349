// The PLINK 2 variant file (.pvar, plain or zstd-compressed .pvar.zst):
// one line a variant, its columns named by a #CHROM header line (in any
// order) or, without one, laid out as a .bim.
#ifndef TARNIX_PVAR_READER_H
#define TARNIX_PVAR_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "genotype_store.h"
#include "status.h"

namespace tarnix {

// Every variant of a .pvar, and which ones the store keeps.
struct PvarVariants {
    std::vector<Marker> markers;  // the kept (biallelic) variants, in file order
    std::vector<uint8_t> keep;    // one per variant line: 1 if it is in `markers`
    std::vector<int64_t> line;    // one per variant line: its line number in the file
    int64_t multiallelic = 0;     // variants skipped for a comma in ALT
};

// Reads `path` (decompressed first when it ends in .zst). Header lines
// start with '#'; the last must be the #CHROM line, whose columns may be
// CHROM, POS, ID, REF, ALT, QUAL, FILTER, INFO, CM in any order (FORMAT
// ends the list, as in a VCF). POS, REF and ALT are required. Without a
// header the columns are CHROM ID CM POS ALT REF (six) or CHROM ID POS ALT
// REF (five), as a .bim. A marker is allele1 = ALT (A1, written "." when
// the site has none), allele2 = REF, cM 0 without a CM column, name "."
// without an ID column. Every line must have exactly the header's number
// of fields (at least, when FORMAT ends it). Errors name the file and line.
Status read_pvar(const std::string &path, PvarVariants *out);

}  // namespace tarnix

#endif
