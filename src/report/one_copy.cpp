/*
 * Turns the --haploid text into canonical chromosome codes, and those into one flag per individual
 * and one per marker in FitOptions. The user's codes and the store's chromosome names both pass
 * through canonical_chromosome, so they can be matched as plain strings. The filters get their
 * list from the same parser, which keeps their reading of the option the same as the fit's.
 */
#include "one_copy.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace tarnix {

Status parse_haploid(const std::string &text, std::vector<std::string> *chromosomes)
{
    chromosomes->clear();
    const std::string prefix = "male:";
    auto bad = [&text]() {
        return Status::error(StatusCode::usage, "--haploid \"" + text +
                                                    "\": expected male: and chromosome codes, as in "
                                                    "--haploid male:23,24");
    };
    // Text shorter than the prefix compares unequal too, so the substr below always starts inside
    // the text or at its end.
    if (text.compare(0, prefix.size(), prefix) != 0) return bad();
    std::istringstream list(text.substr(prefix.size()));
    std::string code;
    while (std::getline(list, code, ',')) {
        if (code.empty()) return bad();
        chromosomes->push_back(canonical_chromosome(code));
    }
    // "male:" alone gives getline nothing to read, so the loop body never runs and this test is
    // what refuses it.
    if (chromosomes->empty()) return bad();
    return Status();
}

Status mark_one_copy_calls(const std::vector<std::string> &chromosomes, const std::string &source,
                           const std::string &sex_origin, const GenotypeStore &store, FitOptions *fit)
{
    const size_t I = store.individuals.size(), M = store.markers.size();
    // Both lists are sized and zeroed before any check, so marks from an earlier call do not
    // survive, even when this one fails.
    fit->individual_one_copy.assign(I, 0);
    fit->marker_one_copy.assign(M, 0);
    size_t males = 0;
    for (size_t i = 0; i < I; i++)
        if (store.individuals[i].sex == "1") {
            fit->individual_one_copy[i] = 1;
            males++;
        }
    if (males == 0)
        return Status::error(StatusCode::invalid_input,
                             "--haploid: none of the " + std::to_string(I) + " individuals is male (" + sex_origin +
                                 "), so no call would be read as one copy");
    // The males must be flagged before this loop, because the search for heterozygous calls reads
    // those flags. It stops at the first such call, which leaves the markers after it unmarked.
    for (size_t j = 0; j < M; j++) {
        const std::string c = canonical_chromosome(store.markers[j].chrom);
        if (std::find(chromosomes.begin(), chromosomes.end(), c) == chromosomes.end()) continue;
        fit->marker_one_copy[j] = 1;
        for (size_t i = 0; i < I; i++)
            if (fit->individual_one_copy[i] && store.genotypes.get(j, i) == kHet) {
                const Individual &x = store.individuals[i];
                const Marker &m = store.markers[j];
                return Status::error(StatusCode::invalid_input,
                                     source + ": individual " + x.fid + " " + x.iid +
                                         " is male (" + sex_origin + ") but heterozygous at marker " + m.name +
                                         " on chromosome " + m.chrom +
                                         ", which --haploid makes one-copy for males; set such calls missing "
                                         "first (plink --set-hh-missing) or leave the chromosome out");
            }
    }
    return Status();
}

Status one_copy_filters(const std::string &haploid, FilterOptions *filters)
{
    // Cleared first, so that an empty option leaves no chromosomes from an earlier call.
    filters->one_copy_chromosomes.clear();
    if (haploid.empty()) return Status();
    return parse_haploid(haploid, &filters->one_copy_chromosomes);
}

std::string one_copy_summary(const std::vector<std::string> &chromosomes, const std::string &sex_origin, size_t males,
                             size_t markers)
{
    std::string list;
    for (const std::string &c : chromosomes) list += (list.empty() ? "" : ",") + c;
    return "haploid: chromosome " + list + " one-copy for the " + std::to_string(males) + " males (" + sex_origin +
           "): " + std::to_string(markers) + " markers, each male call there one allele\n";
}

}  // namespace tarnix
