/*
 * Carries out a run's operations on hard calls by handing the stored genotypes to the fitting,
 * scoring and checking functions. Full, fold and bootstrap fits all end in fit_calls and differ in
 * the row source they give it: all stored calls, calls with a fold masked, or picked markers.
 * Every method reads through store_, which points either to the object's own store or to a
 * borrowed one; only keep_markers changes the data, and it needs the owned one.
 */
#include "hard_call_data.h"

#include <utility>

#include "call_rows.h"
#include "data_checks.h"
#include "genotype_filters.h"
#include "one_copy.h"
#include "one_copy_calls.h"
#include "p_rows_check.h"
#include "residual_correlation.h"

namespace tarnix {

// store_ points into this very object, so a memberwise copy would point at the source's store;
// this is why copying is deleted.
HardCallData::HardCallData(GenotypeStore store, std::string no_call_reason)
    : owned_(std::move(store)), store_(&owned_), no_call_reason_(std::move(no_call_reason))
{
}

// owned_ stays empty here, and store_ differing from &owned_ is what marks the data as borrowed.
HardCallData::HardCallData(const GenotypeStore *store) : store_(store), no_call_reason_("every call is missing") {}

Status HardCallData::fit(const FitOptions &options, const StartValues *start, FitResult *result,
                         ProgressSink *progress, const FitHooks &hooks) const
{
    return fit_calls(StoredCallRows(store_->genotypes), options, start, result, progress, hooks);
}

Status HardCallData::fit_fold(const FoldChoice &f, const FitOptions &options, const StartValues *start,
                              FitResult *result, ProgressSink *progress) const
{
    // fold_error must later get the same FoldChoice, so that it scores just the calls masked here.
    const FoldMaskedRows rows(store_->genotypes, f.first_marker, f.seed, f.folds, f.fold, options.pool);
    return fit_calls(rows, options, start, result, progress);
}

FoldDeviance HardCallData::fold_error(const FoldChoice &f, size_t block, const std::vector<double> &Q,
                                      const std::vector<double> &P, int K, ThreadPool *pool) const
{
    return fold_deviance(store_->genotypes, f.first_marker, block, f.seed, f.folds, f.fold, Q, P, K, pool);
}

Status HardCallData::fit_replicate(const std::vector<size_t> &drawn, const FitOptions &options,
                                   const StartValues *start, FitResult *result, ProgressSink *progress) const
{
    const PickedCallRows rows(store_->genotypes, drawn);
    // The one-copy marks are per stored marker: the replicate's follow its draws.
    return fit_calls(rows, options, start, result, progress, FitHooks(), &drawn);
}

RunIdentity HardCallData::fit_facts(const FitOptions &options, const StartValues *start) const
{
    return fit_identity(*store_, options, start);
}

Status HardCallData::keep_markers(const std::vector<size_t> &keep)
{
    // A borrowed store is const and belongs to the caller, so its markers cannot be dropped.
    if (store_ != &owned_) return Status::error(StatusCode::internal, "keep_markers on borrowed hard calls");
    const size_t I = owned_.individuals.size();
    // keep_rows also selects individuals; the list 0 to I-1 keeps them all in their order.
    std::vector<size_t> everyone(I);
    for (size_t i = 0; i < I; i++) everyone[i] = i;
    ByteBlock kept;
    TARNIX_RETURN_IF_ERROR(keep_rows(owned_.genotypes.release_bytes(), I, keep, everyone, &kept));
    owned_.genotypes = PackedGenotypes(I, keep.size(), std::move(kept));
    std::vector<Marker> markers;
    markers.reserve(keep.size());
    // Markers follow the order of keep, as the genotype rows do, so index j means the same marker
    // in both: keeping 0, 2 and 5 renumbers them 0, 1 and 2. Each index may occur only once, since
    // a marker is moved out when taken.
    for (size_t j : keep) markers.push_back(std::move(owned_.markers[j]));
    owned_.markers = std::move(markers);
    return Status();
}

bool HardCallData::holds_an_observation() const { return holds_a_call(store_->genotypes); }

Status HardCallData::residual_correlation(const std::vector<double> &Q, const std::vector<double> &P, size_t K,
                                          int steps, ThreadPool *pool, std::vector<double> *corr) const
{
    // The tarnix:: is needed: inside the class the plain name finds this method, not the free
    // function.
    return tarnix::residual_correlation(store_->genotypes, Q, P, K, steps, pool, corr);
}

Status HardCallData::mark_one_copy(const std::vector<std::string> &chromosomes, const std::string &source,
                                   const std::string &sex_origin, FitOptions *fit) const
{
    return mark_one_copy_calls(chromosomes, source, sex_origin, *store_, fit);
}

Status HardCallData::judge_unnamed_p_rows(const std::vector<double> &P, size_t K, Combiner &peers,
                                          const std::string &p_file, const std::string &missing_bim, bool fixed,
                                          std::string *line) const
{
    PRowsCheck check;
    // Measuring comes first and uses the peers; the verdict and its line are then drawn from check
    // alone.
    TARNIX_RETURN_IF_ERROR(check_p_rows(store_->genotypes, P, K, peers, &check));
    return judge_p_rows(check, p_file, missing_bim, fixed, line);
}

}  // namespace tarnix
