// What a run's data are, decided once from the input: every step above the
// engine that depends on the kind of observation (a single fit, a
// cross-validation fold, a bootstrap replicate, the run's identity, marker
// dropping, the checks on the data) asks this object instead of asking which
// kind it holds. Hard calls (hard_call_data.h) and genotype likelihoods
// (likelihood_data.h) are its kinds; another kind (dosages, a sparse
// layout) is one more implementation of this interface, with its own
// Observations below it.
#ifndef TARNIX_REPORT_OBSERVED_DATA_H
#define TARNIX_REPORT_OBSERVED_DATA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cross_validation.h"
#include "exact_sum.h"
#include "fit.h"
#include "genotype_filters.h"
#include "genotype_store.h"
#include "run_identity.h"
#include "start_values.h"
#include "status.h"
#include "thread_pool.h"

namespace tarnix {

// Which entries a cross-validation fold holds out: fold `fold` of `folds`
// under cv_fold(seed, ...), row j of the data being marker first_marker + j
// of the whole data (a shard holds a range of it).
struct FoldChoice {
    size_t first_marker = 0;
    uint64_t seed = 0;
    int folds = 0;
    int fold = 0;
};

class ObservedData {
  public:
    virtual ~ObservedData() = default;

    // The individuals and markers the observations are of, in row order.
    virtual const std::vector<Individual> &individuals() const = 0;
    virtual const std::vector<Marker> &markers() const = 0;
    size_t n_individuals() const { return individuals().size(); }
    size_t n_markers() const { return markers().size(); }

    // fit() (fit.h) on every observation; --haploid's one-copy calls
    // (options.marker_one_copy) are honoured by a kind that has them.
    virtual Status fit(const FitOptions &options, const StartValues *start, FitResult *result,
                       ProgressSink *progress, const FitHooks &hooks) const = 0;
    // The same with the entries of `fold` held out, read through a view
    // built a block at a time (no copy of the data).
    virtual Status fit_fold(const FoldChoice &fold, const FitOptions &options, const StartValues *start,
                            FitResult *result, ProgressSink *progress) const = 0;
    // The held-out error of `fold`'s entries at Q (I x K) and P (markers x
    // K), blocks of `block` markers summed exactly (cross_validation.h); the
    // result does not depend on `pool`'s size.
    virtual FoldDeviance fold_error(const FoldChoice &fold, size_t block, const std::vector<double> &Q,
                                    const std::vector<double> &P, int K, ThreadPool *pool) const = 0;
    // For the fold's log line: what a held-out entry is ("genotypes") and
    // what its error measures ("deviance").
    virtual std::string held_out_entries() const = 0;
    virtual std::string held_out_error() const = 0;
    // A bootstrap replicate: fit() on the markers `drawn` (row j of the
    // replicate is marker drawn[j]), read through a view.
    virtual Status fit_replicate(const std::vector<size_t> &drawn, const FitOptions &options,
                                 const StartValues *start, FitResult *result, ProgressSink *progress) const = 0;

    // What a checkpoint belongs to: the filters' facts (--maf, --geno,
    // --mind, then the kind's own), then fit_facts().
    RunIdentity identity(const FilterOptions &filters, const FitOptions &options, const StartValues *start) const;
    // The filters' facts that only this kind reads (none by default).
    virtual void add_own_filter_facts(const FilterOptions &filters, RunIdentity *id) const
    {
        (void)filters, (void)id;
    }
    // fit_identity() (run_identity.h) with the dimensions and content digest
    // of these observations.
    virtual RunIdentity fit_facts(const FitOptions &options, const StartValues *start) const = 0;

    // Keeps only the markers `keep` (increasing indices), in that order.
    virtual Status keep_markers(const std::vector<size_t> &keep) = 0;

    // Whether any entry carries information, and, when none does, why not
    // in a user's words ("every call is missing").
    virtual bool holds_an_observation() const = 0;
    virtual std::string why_nothing_observed() const = 0;

    // Success when --eval's residual correlations can be computed on this
    // kind; otherwise the usage error saying why, asked before any fit.
    virtual Status check_residual_correlation() const = 0;
    // --eval's correlations (residual_correlation.h) at the best Q and P.
    virtual Status residual_correlation(const std::vector<double> &Q, const std::vector<double> &P, size_t K,
                                        int steps, ThreadPool *pool, std::vector<double> *corr) const = 0;

    // --haploid: marks the markers on `chromosomes` and the males in
    // options (one_copy.h's mark_one_copy_calls); a kind that cannot read a
    // call as one copy refuses with a usage error.
    virtual Status mark_one_copy(const std::vector<std::string> &chromosomes, const std::string &source,
                                 const std::string &sex_origin, FitOptions *fit) const = 0;

    // A P file's rows taken without a .bim (p_rows_check.h): *line receives
    // the log's line on them; rows the data refute are an error when P is
    // `fixed`. `peers` adds every participant's sums.
    virtual Status judge_unnamed_p_rows(const std::vector<double> &P, size_t K, Combiner &peers,
                                        const std::string &p_file, const std::string &missing_bim, bool fixed,
                                        std::string *line) const = 0;
};

}  // namespace tarnix

#endif
