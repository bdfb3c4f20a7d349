// Hard calls as a run's data (observed_data.h): the 2-bit genotype store,
// fitted through HardCalls, or OneCopyCalls under --haploid; folds mask
// calls to missing and are scored by their binomial deviance.
#ifndef TARNIX_REPORT_HARD_CALL_DATA_H
#define TARNIX_REPORT_HARD_CALL_DATA_H

#include <string>

#include "observed_data.h"

namespace tarnix {

class HardCallData final : public ObservedData {
  public:
    // Owns `store`. `no_call_reason` is why_nothing_observed()'s answer
    // (a VCF's calls are missing for a reason of their own).
    explicit HardCallData(GenotypeStore store, std::string no_call_reason = "every call is missing");
    // Reads `*store`, which must outlive this and stay unchanged; such data
    // cannot drop markers (keep_markers() is an internal error).
    explicit HardCallData(const GenotypeStore *store);
    HardCallData(const HardCallData &) = delete;
    HardCallData &operator=(const HardCallData &) = delete;

    const std::vector<Individual> &individuals() const override { return store_->individuals; }
    const std::vector<Marker> &markers() const override { return store_->markers; }
    Status fit(const FitOptions &options, const StartValues *start, FitResult *result, ProgressSink *progress,
               const FitHooks &hooks) const override;
    Status fit_fold(const FoldChoice &fold, const FitOptions &options, const StartValues *start, FitResult *result,
                    ProgressSink *progress) const override;
    FoldDeviance fold_error(const FoldChoice &fold, size_t block, const std::vector<double> &Q,
                            const std::vector<double> &P, int K, ThreadPool *pool) const override;
    std::string held_out_entries() const override { return "genotypes"; }
    std::string held_out_error() const override { return "deviance"; }
    Status fit_replicate(const std::vector<size_t> &drawn, const FitOptions &options, const StartValues *start,
                         FitResult *result, ProgressSink *progress) const override;
    RunIdentity fit_facts(const FitOptions &options, const StartValues *start) const override;
    Status keep_markers(const std::vector<size_t> &keep) override;
    bool holds_an_observation() const override;
    std::string why_nothing_observed() const override { return no_call_reason_; }
    Status check_residual_correlation() const override { return Status(); }
    Status residual_correlation(const std::vector<double> &Q, const std::vector<double> &P, size_t K, int steps,
                                ThreadPool *pool, std::vector<double> *corr) const override;
    Status mark_one_copy(const std::vector<std::string> &chromosomes, const std::string &source,
                         const std::string &sex_origin, FitOptions *fit) const override;
    // Checked against the calls' allele frequencies (check_p_rows).
    Status judge_unnamed_p_rows(const std::vector<double> &P, size_t K, Combiner &peers, const std::string &p_file,
                                const std::string &missing_bim, bool fixed, std::string *line) const override;

  private:
    GenotypeStore owned_;
    const GenotypeStore *store_;  // &owned_, or the borrowed store
    std::string no_call_reason_;
};

}  // namespace tarnix

#endif
