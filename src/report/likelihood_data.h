// Genotype likelihoods as a run's data (observed_data.h): the packed GL
// triples beside the individuals and markers, fitted through
// GlObservations; folds make triples flat and are scored by their negative
// log predictive probability (gl_cross_validation.h).
#ifndef TARNIX_REPORT_LIKELIHOOD_DATA_H
#define TARNIX_REPORT_LIKELIHOOD_DATA_H

#include "gl_store.h"
#include "observed_data.h"

namespace tarnix {

class LikelihoodData final : public ObservedData {
  public:
    // Owns the store's individuals, markers and triples.
    explicit LikelihoodData(GlStore store);
    LikelihoodData(const LikelihoodData &) = delete;
    LikelihoodData &operator=(const LikelihoodData &) = delete;

    const std::vector<Individual> &individuals() const override { return ids_.individuals; }
    const std::vector<Marker> &markers() const override { return ids_.markers; }
    Status fit(const FitOptions &options, const StartValues *start, FitResult *result, ProgressSink *progress,
               const FitHooks &hooks) const override;
    Status fit_fold(const FoldChoice &fold, const FitOptions &options, const StartValues *start, FitResult *result,
                    ProgressSink *progress) const override;
    FoldDeviance fold_error(const FoldChoice &fold, size_t block, const std::vector<double> &Q,
                            const std::vector<double> &P, int K, ThreadPool *pool) const override;
    std::string held_out_entries() const override { return "likelihood triples"; }
    std::string held_out_error() const override { return "negative log predictive probability"; }
    Status fit_replicate(const std::vector<size_t> &drawn, const FitOptions &options, const StartValues *start,
                         FitResult *result, ProgressSink *progress) const override;
    // --min-ind.
    void add_own_filter_facts(const FilterOptions &filters, RunIdentity *id) const override;
    RunIdentity fit_facts(const FitOptions &options, const StartValues *start) const override;
    Status keep_markers(const std::vector<size_t> &keep) override;
    bool holds_an_observation() const override;
    std::string why_nothing_observed() const override { return "every likelihood triple is flat"; }
    Status check_residual_correlation() const override;
    Status residual_correlation(const std::vector<double> &Q, const std::vector<double> &P, size_t K, int steps,
                                ThreadPool *pool, std::vector<double> *corr) const override;
    // A usage error: likelihoods are read as diploid.
    Status mark_one_copy(const std::vector<std::string> &chromosomes, const std::string &source,
                         const std::string &sex_origin, FitOptions *fit) const override;
    // Not checked (no calls to take frequencies from): a warning.
    Status judge_unnamed_p_rows(const std::vector<double> &P, size_t K, Combiner &peers, const std::string &p_file,
                                const std::string &missing_bim, bool fixed, std::string *line) const override;

  private:
    GenotypeStore ids_;  // individuals and markers; its genotypes stay empty
    PackedLikelihoods likelihoods_;
};

}  // namespace tarnix

#endif
