/*
 * Turns a .pgen, .pvar and .psam trio into a genotype store, in two stages. The text records are
 * read first, because they supply the sample count, the variant selection and the variant names
 * the binary reader needs as its layout. Genotype rows are then read for a range of markers, so
 * one set of records can serve several ranges.
 */
#include "pfile_reader.h"

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "psam_reader.h"
#include "pvar_reader.h"

namespace tarnix {

PfilePaths pfile_paths(const std::string &prefix, const std::string &pgen, const std::string &pvar,
                       const std::string &psam)
{
    PfilePaths p;
    p.pgen = pgen.empty() ? prefix + ".pgen" : pgen;
    p.psam = psam.empty() ? prefix + ".psam" : psam;
    struct stat st;
    const bool plain = stat((prefix + ".pvar").c_str(), &st) == 0;
    const bool zst = stat((prefix + ".pvar.zst").c_str(), &st) == 0;
    // An explicit path wins; otherwise the .zst is chosen only when it exists and the plain file
    // does not. With neither present the plain name is kept.
    p.pvar = !pvar.empty() ? pvar : (zst && !plain) ? prefix + ".pvar.zst" : prefix + ".pvar";
    return p;
}

Status read_pfile_records(const PfilePaths &paths, PfileRecords *records)
{
    *records = PfileRecords();
    PfileRecords r;
    TARNIX_RETURN_IF_ERROR(read_psam(paths.psam, &r.individuals));
    PvarVariants v;
    TARNIX_RETURN_IF_ERROR(read_pvar(paths.pvar, &v));
    if (v.markers.empty())
        return Status::error(StatusCode::invalid_input, paths.pvar + ": no biallelic variant to read (" +
                                                            std::to_string(v.multiallelic) + " multiallelic skipped)");
    r.layout.n_samples = r.individuals.size();
    r.layout.keep = std::move(v.keep);
    // Shared, so that the records can move and copy without a name
    // pointing at a vector that is gone.
    const auto line = std::make_shared<const std::vector<int64_t>>(std::move(v.line));
    const std::string pvar = paths.pvar;
    // Captures the path and the shared line table by value, so the function outlives this call. j
    // counts from 0: j = 0 gives "variant 1".
    r.layout.variant_name = [line, pvar](size_t j) {
        return "variant " + std::to_string(j + 1) + " (line " + std::to_string((*line)[j]) + " of " + pvar + ")";
    };
    r.markers = std::move(v.markers);
    r.multiallelic = v.multiallelic;
    *records = std::move(r);
    return Status();
}

std::string multiallelic_note(const PfilePaths &paths, int64_t count)
{
    return paths.pvar + ": skipped " + std::to_string(count) + " multiallelic variants (more than one ALT allele)";
}

Status read_pfile_rows(const PfilePaths &paths, const PfileRecords &records, size_t first, size_t count,
                       int workers, PackedGenotypes *rows)
{
    // A copy, since the records are const and may serve other calls with another worker count.
    PgenLayout layout = records.layout;
    layout.workers = workers;
    return read_pgen_rows(paths.pgen, layout, first, count, rows);
}

Status read_pfile(const PfilePaths &paths, GenotypeStore *store, std::vector<std::string> *notes, int workers,
                  size_t first, size_t count)
{
    *store = GenotypeStore();
    PfileRecords r;
    TARNIX_RETURN_IF_ERROR(read_pfile_records(paths, &r));
    GenotypeStore s;
    const size_t M = r.markers.size();
    if (first > M) first = M;
    // Subtracting cannot wrap once first is at most M, whereas first + count could overflow. With
    // M = 10, first = 8 and count = 5, count becomes 2.
    if (count > M - first) count = M - first;
    TARNIX_RETURN_IF_ERROR(read_pfile_rows(paths, r, first, count, workers, &s.genotypes));
    s.individuals = std::move(r.individuals);
    // The whole marker list is kept, even when the rows cover only part of it.
    s.markers = std::move(r.markers);
    if (notes != nullptr && r.multiallelic > 0)
        notes->push_back(multiallelic_note(paths, r.multiallelic));
    *store = std::move(s);
    return Status();
}

}  // namespace tarnix
