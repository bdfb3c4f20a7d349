#include "bed_reader.h"

#include "bed_range.h"
#include "bim_fam.h"

namespace tarnix {

// The whole file is the range of every row: one reader, so one set of
// checks and messages, whether one process reads all or each its share.
Status read_bed_matrix(const std::string &path, size_t n_individuals, size_t n_markers, PackedGenotypes *genotypes)
{
    return read_bed_rows(path, n_individuals, n_markers, 0, n_markers, genotypes);
}

Status read_bfile(const std::string &prefix, GenotypeStore *store, std::string *note)
{
    *store = GenotypeStore();
    if (note != nullptr) note->clear();
    GenotypeStore s;
    TARNIX_RETURN_IF_ERROR(read_fam(prefix + ".fam", &s.individuals));
    TARNIX_RETURN_IF_ERROR(read_bim(prefix + ".bim", &s.markers));
    const size_t I = s.individuals.size(), M = s.markers.size();
    size_t padded = 0;
    TARNIX_RETURN_IF_ERROR(read_bed_rows(prefix + ".bed", I, M, 0, M, &s.genotypes, BedLoad::map, &padded));
    std::string stray;
    TARNIX_RETURN_IF_ERROR(padding_verdict(prefix, I, M, padded, &stray));
    if (note != nullptr) *note = stray;
    *store = std::move(s);
    return Status();
}

}  // namespace tarnix
