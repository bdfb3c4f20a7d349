// What one invocation of the fast mode asks for, whatever front-end built
// it (the command line, MPI, a Python caller): the input, the fit, filters,
// start values, supervision or projection, the analysis across K and
// checkpoints. The front-ends only translate their arguments into it.
#ifndef TARNIX_RUN_RUN_SPEC_H
#define TARNIX_RUN_RUN_SPEC_H

#include <string>

#include "analysis_options.h"
#include "fit_options.h"
#include "genotype_filters.h"
#include "genotype_input.h"
#include "status.h"

namespace tarnix {

struct RunSpec {
    InputSpec input;
    FitOptions fit;                    // fit.K is the first K of analysis.k_values
    FilterOptions filters = default_filter_options();
    std::string out_prefix;            // output files PREFIX.K.Q, .K.P, .K.log
    std::string init_q, init_p;        // start values (ADMIXTURE .Q/.P layout), or ""
    std::string supervised;            // ADMIXTURE .pop file, or ""
    std::string project;               // fixed P (.P file), or ""
    std::string haploid;               // --haploid "male:23,24": one-copy chromosomes of males, or ""
    std::string sex_file;              // --update-sex (or --fam beside --vcf): sexes by FID IID SEX or a .fam, or ""
    std::string sex_flag = "--update-sex";  // the flag sex_file came from, for messages
    std::string command_line;          // as typed, for the logs and the report
    AnalysisOptions analysis;          // K list, repeats, CV, bootstrap, report
    double checkpoint_every = -1;      // seconds between checkpoints (PREFIX.K.ckpt); negative: none
    std::string resume;                // checkpoint to continue from, or ""
    bool ngsadmix_names = false;       // also PREFIX.K.qopt and PREFIX.K.fopt.gz (NGSadmix's layout)

    // More than one fit, or any of CV, bootstrap and the report: the
    // analysis driver runs instead of a single fit.
    bool wants_analysis() const
    {
        return analysis.k_values.size() > 1 || analysis.reps > 1 || analysis.cv_folds > 0 ||
               analysis.bootstrap > 0 || analysis.report || analysis.eval;
    }
    // The rules between settings that no single option can check (--fam
    // for an input with its own individuals, hard calls versus genotype
    // likelihoods, P given twice, --haploid's list, checkpoints of an
    // analysis, the filters' and the fit's own ranges):
    // a usage error whose message names the flag, as the command line
    // spells it. Every front-end calls it before running, and
    // execute_run() once more, so no path reaches the data without it.
    Status validate() const;

    // PREFIX.K of the single fit's files.
    std::string fit_base() const { return out_prefix + "." + std::to_string(fit.K); }
};

}  // namespace tarnix

#endif
