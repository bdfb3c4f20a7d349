// The PLINK 2 binary genotype file (.pgen), decoded straight into the
// store's 2-bit rows: the fixed-width and variable-width storage modes, and
// of each variant record the main track (plain 2-bit, one-bit with a
// difference list, difference lists against one genotype, LD-compressed
// against the previous record). The other tracks (multiallelic patches,
// phase, dosages) are stepped over by the record lengths of the header.
#ifndef TARNIX_PGEN_READER_H
#define TARNIX_PGEN_READER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "genotype_store.h"
#include "status.h"

namespace tarnix {

// What the .pgen is read against: the .pvar's variant count and which of
// them become store rows (the biallelic ones), and a name for variant j
// (0-based, every variant of the file) in messages.
struct PgenLayout {
    size_t n_samples = 0;                 // lines of the .psam
    std::vector<uint8_t> keep;            // one per .pvar variant: 1 if it is a store row
    std::function<std::string(size_t)> variant_name;
    // Threads that decode beside the calling one (0: none; at most 15 are
    // used); the rows are the same for any number.
    int workers = 0;
};

// Decodes rows [first, first + count) of the kept variants of `path` into
// *out (count rows of layout.n_samples codes, padding zero, the .bed
// encoding: homozygous ALT is code 0, as ALT is A1). The header's sample
// and variant counts must equal the .psam's and the .pvar's. Reading
// starts at the last record before the first kept row that is not
// LD-compressed (the reference of those after it), so a process can read
// its share alone. Reads through a bounded buffer per thread; no copy of
// the file is held. On error *out is empty and the status names the file
// and, for a damaged record, the variant.
Status read_pgen_rows(const std::string &path, const PgenLayout &layout, size_t first, size_t count,
                      PackedGenotypes *out);

}  // namespace tarnix

#endif
