/*
 * Each fitting call wraps the packed triples in a row view made for that call (all rows,
 * fold-masked or picked) and hands GlObservations over it to tarnix::fit, so a fit leaves the
 * stored triples as they are. Individuals and markers lie beside the triples in matching order,
 * and keep_markers rewrites the marker list and the triples together to keep it so. Requests that
 * need hard calls are answered with a usage error.
 */
#include "likelihood_data.h"

#include <utility>

#include "data_checks.h"
#include "gl_cross_validation.h"
#include "gl_observations.h"
#include "gl_rows.h"

namespace tarnix {

LikelihoodData::LikelihoodData(GlStore store) : likelihoods_(std::move(store.likelihoods))
{
    ids_.individuals = std::move(store.individuals);
    ids_.markers = std::move(store.markers);
}

Status LikelihoodData::fit(const FitOptions &options, const StartValues *start, FitResult *result,
                           ProgressSink *progress, const FitHooks &hooks) const
{
    const StoredGlRows rows(likelihoods_);
    // The tarnix:: is needed: inside the class a plain fit finds the member function, which hides
    // the free one.
    return tarnix::fit(GlObservations(rows), options, start, result, progress, hooks);
}

Status LikelihoodData::fit_fold(const FoldChoice &f, const FitOptions &options, const StartValues *start,
                                FitResult *result, ProgressSink *progress) const
{
    const FoldMaskedGlRows rows(likelihoods_, f.first_marker, f.seed, f.folds, f.fold, options.pool);
    return tarnix::fit(GlObservations(rows), options, start, result, progress);
}

FoldDeviance LikelihoodData::fold_error(const FoldChoice &f, size_t block, const std::vector<double> &Q,
                                        const std::vector<double> &P, int K, ThreadPool *pool) const
{
    // The same first_marker, seed, folds and fold as in fit_fold select the entries here, so what
    // is scored is what that fit had masked.
    return fold_gl_error(likelihoods_, f.first_marker, block, f.seed, f.folds, f.fold, Q, P, K, pool);
}

Status LikelihoodData::fit_replicate(const std::vector<size_t> &drawn, const FitOptions &options,
                                     const StartValues *start, FitResult *result, ProgressSink *progress) const
{
    const PickedGlRows rows(likelihoods_, drawn);
    return tarnix::fit(GlObservations(rows), options, start, result, progress);
}

void LikelihoodData::add_own_filter_facts(const FilterOptions &filters, RunIdentity *id) const
{
    id->add("--min-ind", std::to_string(filters.min_ind));
}

RunIdentity LikelihoodData::fit_facts(const FitOptions &options, const StartValues *start) const
{
    const StoredGlRows rows(likelihoods_);
    return fit_identity(ids_, GlObservations(rows), options, start);
}

Status LikelihoodData::keep_markers(const std::vector<size_t> &keep)
{
    const size_t I = ids_.individuals.size();
    std::vector<uint32_t> words;
    words.reserve(keep.size() * I);
    for (size_t j : keep) words.insert(words.end(), likelihoods_.row(j), likelihoods_.row(j) + I);
    // The copying above must be finished first, since this assignment replaces the buffer that
    // row() points into.
    likelihoods_ = PackedLikelihoods(I, keep.size(), std::move(words));
    std::vector<Marker> markers;
    markers.reserve(keep.size());
    // Markers are moved out of the old list, so keep must not repeat an index: its second use
    // would find a moved-from marker.
    for (size_t j : keep) markers.push_back(std::move(ids_.markers[j]));
    ids_.markers = std::move(markers);
    return Status();
}

bool LikelihoodData::holds_an_observation() const { return holds_a_likelihood(likelihoods_); }

Status LikelihoodData::check_residual_correlation() const
{
    return Status::error(StatusCode::usage, "--eval reads hard calls; it does not take genotype likelihoods yet");
}

Status LikelihoodData::residual_correlation(const std::vector<double> &, const std::vector<double> &, size_t, int,
                                            ThreadPool *, std::vector<double> *) const
{
    return check_residual_correlation();
}

Status LikelihoodData::mark_one_copy(const std::vector<std::string> &, const std::string &, const std::string &,
                                     FitOptions *) const
{
    return Status::error(StatusCode::usage, "--haploid applies to hard calls; genotype likelihoods are read as "
                                            "diploid");
}

Status LikelihoodData::judge_unnamed_p_rows(const std::vector<double> &, size_t, Combiner &, const std::string &p_file,
                                            const std::string &missing_bim, bool, std::string *line) const
{
    *line = "warning: " + p_file + " has no " + missing_bim +
            " beside it: its rows are taken as this input's markers in order and orientation, unchecked\n";
    // Success for a fixed P too, since no comparison was made that could refute it.
    return Status();
}

}  // namespace tarnix
