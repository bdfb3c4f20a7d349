// A PLINK 2 file set (.pgen, .pvar or .pvar.zst, .psam) read into the
// store: the one entry of the format, for the whole input and for one
// process's range of rows.
#ifndef TARNIX_PFILE_READER_H
#define TARNIX_PFILE_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "genotype_store.h"
#include "pgen_reader.h"
#include "status.h"

namespace tarnix {

// The three files of a set.
struct PfilePaths {
    std::string pgen, pvar, psam;
};

// PREFIX.pgen, PREFIX.psam and PREFIX.pvar, or PREFIX.pvar.zst when there
// is no PREFIX.pvar (plink2 --make-pgen vzs). Each of `pgen`, `pvar`,
// `psam` that is not empty is taken instead (--pgen, --pvar, --psam).
PfilePaths pfile_paths(const std::string &prefix, const std::string &pgen = std::string(),
                       const std::string &pvar = std::string(), const std::string &psam = std::string());

// The text files of a set, read once, and what the .pgen is read against:
// for a caller that reads ranges of rows itself (an MPI process).
struct PfileRecords {
    std::vector<Individual> individuals;  // the .psam
    std::vector<Marker> markers;          // the .pvar's biallelic variants
    PgenLayout layout;                    // every .pvar variant, and which are rows
    int64_t multiallelic = 0;             // .pvar variants skipped
};

// Reads the .psam and the .pvar of `paths` (errors name the file and line).
Status read_pfile_records(const PfilePaths &paths, PfileRecords *records);

// The log's line on the `count` multiallelic variants the .pvar of `paths`
// had skipped.
std::string multiallelic_note(const PfilePaths &paths, int64_t count);

// Rows [first, first + count) of records.markers from the .pgen, decoded
// by the calling thread and `workers` more (read_pgen_rows()).
Status read_pfile_rows(const PfilePaths &paths, const PfileRecords &records, size_t first, size_t count,
                       int workers, PackedGenotypes *rows);

// Reads the set into *store (left empty on error): individuals from the
// .psam, the biallelic variants of the .pvar as markers (A1 = ALT, A2 =
// REF, as plink2 --make-bed writes them, so P is the frequency of REF and
// a .P from a .pgen run fits the .bed plink2 makes from it), their rows
// from the .pgen. Multiallelic variants are skipped and counted in a line
// appended to *notes (when given). With `count` rows from `first` only
// those rows of the kept markers are read (markers still lists them all);
// count = SIZE_MAX means every row. `workers` threads decode beside the
// calling one; the store does not depend on their number.
Status read_pfile(const PfilePaths &paths, GenotypeStore *store, std::vector<std::string> *notes, int workers = 0,
                  size_t first = 0, size_t count = SIZE_MAX);

}  // namespace tarnix

#endif
