#include "genotype_input.h"

#include <sys/stat.h>

#include <utility>

#include "bed_reader.h"
#include "eigenstrat_reader.h"
#include "ped_reader.h"
#include "pfile_reader.h"
#include "record_text.h"
#include "vcf_reader.h"

namespace tarnix {

namespace {

// The bits after the last individual of a .bed row are zero, which reads
// as homozygous for A1: a .fam with one line too many still fits the .bed
// when the true count leaves such bits, and its last individual then shows
// A1/A1 everywhere. Real data are not like that, so it is worth a word.
void note_padding_individual(const std::string &prefix, const GenotypeStore &store, ReadReport *report)
{
    const PackedGenotypes &g = store.genotypes;
    const size_t I = g.n_individuals(), M = g.n_markers();
    if (report == nullptr || I < 2 || I % 4 == 1 || M < 50) return;
    for (size_t j = 0; j < M; j++)
        if (g.get(j, I - 1) != 0) return;
    const Individual &last = store.individuals.back();
    report->notes.push_back("individual " + last.fid + " " + last.iid + " (the last line of " + prefix +
                            ".fam) is homozygous for A1 at all " + std::to_string(M) +
                            " markers, as the unused bits at the end of a .bed row read: check that the .fam has no "
                            "line too many");
}

bool regular_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A PLINK 2 set given to another format's flag gets the flag that reads
// it instead of that reader's complaint (a .fam it cannot open, htslib's
// "Exec format error").
Status point_to_pfile(const InputSpec &input, Status st)
{
    if (st.ok()) return st;
    const std::string &p = input.path;
    const bool pgen_name = p.size() > 5 && p.compare(p.size() - 5, 5, ".pgen") == 0;
    if (input.format == InputFormat::vcf && pgen_name)
        return Status::error(StatusCode::usage, p + ": a PLINK 2 .pgen, not a VCF: read it with --pfile " +
                                                    p.substr(0, p.size() - 5));
    if (input.format == InputFormat::bed && !regular_file(p + ".bed") && regular_file(p + ".pgen"))
        return Status::error(st.code(), st.message() + "; " + p + ".pgen is a PLINK 2 set: read it with --pfile " + p);
    return st;
}

Status read_by_format(const InputSpec &input, GenotypeStore *store, ReadReport *report)
{
    switch (input.format) {
        case InputFormat::bed: {
            std::string stray;
            TARNIX_RETURN_IF_ERROR(read_bfile(input.path, store, &stray));
            if (report != nullptr && !stray.empty()) report->notes.push_back(stray);
            note_padding_individual(input.path, *store, report);
            return Status();
        }
        case InputFormat::vcf: return read_vcf(input.path, input.threads, store, report);
        case InputFormat::ped: return read_ped(input.path, store, report);
        case InputFormat::eigenstrat: return read_eigenstrat(input.path, store);
        case InputFormat::pgen:
            return read_pfile(pfile_paths(input.path, input.pgen, input.pvar, input.psam), store,
                              report != nullptr ? &report->notes : nullptr, input.threads);
        case InputFormat::beagle:
            return Status::error(StatusCode::usage, input.path + ": genotype likelihoods, not calls");
    }
    return Status::error(StatusCode::internal, "unknown input format");
}

}  // namespace

Status read_genotypes(const InputSpec &input, GenotypeStore *store, ReadReport *report)
{
    *store = GenotypeStore();
    if (report != nullptr) report->notes.clear();
    Status st = point_to_pfile(input, read_by_format(input, store, report));
    if (st.ok()) {
        const std::pair<const char *, const char *> files = input.format == InputFormat::bed   ? std::make_pair(".fam", ".bim")
                                                            : input.format == InputFormat::ped ? std::make_pair(".ped", ".map")
                                                            : input.format == InputFormat::eigenstrat ? std::make_pair(".ind", ".snp")
                                                                                                      : std::make_pair("", "");
        const bool pgen = input.format == InputFormat::pgen;
        const PfilePaths named = pgen ? pfile_paths(input.path, input.pgen, input.pvar, input.psam) : PfilePaths();
        st = check_record_text(store->individuals, pgen ? named.psam : input.path + files.first, store->markers,
                               pgen ? named.pvar : input.path + files.second);
    }
    if (!st.ok()) *store = GenotypeStore();
    return st;
}

}  // namespace tarnix
