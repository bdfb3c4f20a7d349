/*
 * Tests a spec's settings against each other and returns at the first broken rule, so a spec with
 * several mistakes reports only one. Most are rules across settings; parse_haploid(),
 * check_filter_options() and fit.validate() judge their own parts, the last two at the end.
 */
#include "run_spec.h"

#include <vector>

#include "input_formats.h"
#include "one_copy.h"

namespace tarnix {

Status RunSpec::validate() const
{
    auto usage = [](const std::string &m) { return Status::error(StatusCode::usage, m); };
    const bool likelihoods = input.likelihoods();
    // A filter counts as given when it differs from its default, so one typed with exactly the
    // default value passes unnoticed.
    const FilterOptions off = default_filter_options();
    // A --fam that gives sexes belongs in sex_file with sex_flag set; left in input.fam it is
    // refused unless the format has fam_names.
    if (!input.fam.empty() && !input_format_row(input).fam_names) {
        auto flags = [](bool (*pick)(const InputFormatRow &)) { return join_list(input_flags(pick, false)); };
        return usage("--fam names a " + flags([](const InputFormatRow &r) { return r.fam_names; }) +
                     " file's individuals or gives a " + flags([](const InputFormatRow &r) { return r.fam_sexes; }) +
                     "'s sexes; a " + flags([](const InputFormatRow &r) { return !r.fam_names && !r.fam_sexes; }) +
                     " input has its own");
    }
    if (!sex_file.empty() && likelihoods)
        return usage(sex_flag + " gives sexes for --haploid, which applies to hard calls");
    // Missingness of calls means nothing for likelihoods, and informative
    // likelihoods nothing for calls.
    if (likelihoods && (filters.geno != off.geno || filters.mind != off.mind))
        return usage(std::string(filters.geno != off.geno ? "--geno" : "--mind") +
                     " filters hard calls; with genotype likelihoods use --min-ind N");
    if (likelihoods && analysis.eval)
        return usage("--eval reads hard calls; it does not take genotype likelihoods yet");
    if (!likelihoods && filters.min_ind != off.min_ind) {
        std::vector<std::string> kinds;
        for (const InputFormatRow &row : input_formats())
            if (row.likelihoods) kinds.push_back(row.detected_by);
        return usage("--min-ind applies to genotype likelihoods (" + join_list(kinds, ", ") + "); for calls use --geno");
    }
    if (!project.empty() && !init_p.empty()) return usage("--project and --init-p both give P: use one");
    if (!project.empty() && !supervised.empty()) return usage("--supervised excludes --project");
    if (!haploid.empty() && likelihoods)
        return usage("--haploid applies to hard calls; genotype likelihoods are read as diploid");
    // Only the status matters here; the parsed list is dropped.
    if (!haploid.empty()) {
        std::vector<std::string> chromosomes;
        TARNIX_RETURN_IF_ERROR(parse_haploid(haploid, &chromosomes));
    }
    // Zero counts as asking for checkpoints, since only a negative interval means none. With
    // checkpoint_every 0 and reps 5 the run is refused, and --checkpoint-every is named even if
    // resume is set too.
    if ((checkpoint_every >= 0 || !resume.empty()) && wants_analysis())
        return usage(std::string(checkpoint_every >= 0 ? "--checkpoint-every" : "--resume") +
                     " applies to a single fit: one --K, without --reps, --cv, -B, --labels or --report");
    TARNIX_RETURN_IF_ERROR(check_filter_options(filters));
    return fit.validate();
}

}  // namespace tarnix
