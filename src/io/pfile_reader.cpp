#include "pfile_reader.h"

#include <sys/stat.h>

#include <cstdint>
#include <utility>

#include "pgen_reader.h"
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
    p.pvar = !pvar.empty() ? pvar : (zst && !plain) ? prefix + ".pvar.zst" : prefix + ".pvar";
    return p;
}

Status read_pfile(const PfilePaths &paths, GenotypeStore *store, std::vector<std::string> *notes, int workers,
                  size_t first, size_t count)
{
    *store = GenotypeStore();
    GenotypeStore s;
    TARNIX_RETURN_IF_ERROR(read_psam(paths.psam, &s.individuals));
    PvarVariants v;
    TARNIX_RETURN_IF_ERROR(read_pvar(paths.pvar, &v));
    if (v.markers.empty())
        return Status::error(StatusCode::invalid_input, paths.pvar + ": no biallelic variant to read (" +
                                                            std::to_string(v.multiallelic) + " multiallelic skipped)");
    PgenLayout layout;
    layout.n_samples = s.individuals.size();
    layout.keep = std::move(v.keep);
    layout.workers = workers;
    const std::vector<int64_t> &line = v.line;
    const std::string &pvar = paths.pvar;
    layout.variant_name = [&line, &pvar](size_t j) {
        return "variant " + std::to_string(j + 1) + " (line " + std::to_string(line[j]) + " of " + pvar + ")";
    };
    const size_t M = v.markers.size();
    if (first > M) first = M;
    if (count > M - first) count = M - first;
    TARNIX_RETURN_IF_ERROR(read_pgen_rows(paths.pgen, layout, first, count, &s.genotypes));
    s.markers = std::move(v.markers);
    if (notes != nullptr && v.multiallelic > 0)
        notes->push_back(paths.pvar + ": skipped " + std::to_string(v.multiallelic) +
                         " multiallelic variants (more than one ALT allele)");
    *store = std::move(s);
    return Status();
}

}  // namespace tarnix
