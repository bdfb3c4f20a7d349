// The embedding API: what a binding (the Python module; an R package next)
// calls to fit and analyse genotypes it holds in its own arrays. Every rule
// a binding would otherwise re-implement lives here, the same as the
// command line's: genotype codes from an array, the .pop rule for labels,
// the projection's checks, the data's checks, the analysis's settings. A
// binding only converts its types to these structs and back, raises a
// failed Status as its language's error and shows `warning` as a warning.
//
// Contract: nothing here prints, exits or throws (an allocation failure of
// a fit is an out_of_memory Status); every call may run without the
// binding's interpreter lock, except where a ProgressSink the binding
// passes takes it. Errors are usage or invalid_input for the caller's
// arguments, with the argument named as the binding's users know it
// ("genotypes:", "supervised:", "project_p:", "Ks:"). Results are those of
// the command line for the same data and options, to the bit.
#ifndef TARNIX_API_EMBEDDING_H
#define TARNIX_API_EMBEDDING_H

#include <cstddef>
#include <string>
#include <vector>

#include "analysis.h"
#include "fit.h"
#include "fit_options.h"
#include "genotype_input.h"
#include "genotype_store.h"
#include "progress.h"
#include "status.h"

namespace tarnix {

// A caller's 2-D array of copies of the second allele (A2, whose frequency
// P holds): int8 with -1 for missing, or float32/float64 with NaN for
// missing. `shape` and `strides` (in bytes, any layout) are the caller's.
struct GenotypeArray {
    enum class Values { int8, float32, float64, other };
    const void *data = nullptr;
    Values values = Values::other;
    std::string type_name;  // the caller's name of the element type, for refusing `other`
    std::vector<size_t> shape;
    std::vector<std::ptrdiff_t> strides;
};

// The store of `array`, read as samples x variants (orientation "samples")
// or variants x samples ("variants"); samples are "1", "2", ... (FID = IID),
// variants "1", "2", ... on chromosome 0 with alleles 1 and 2. A usage error
// names what is wrong: the orientation, the dimensions, an empty array, the
// type, or the first value (in variant order, then sample) that is not a
// genotype.
Status genotypes_from_array(const GenotypeArray &array, const std::string &orientation, GenotypeStore *store);

// The genotype files of `format` at `path` (a PLINK 2 prefix: its .pgen,
// .pvar or .pvar.zst, and .psam) read into *store as the command line
// reads them, by the format's row of input_formats.h, with its errors.
Status read_genotype_files(InputFormat format, const std::string &path, GenotypeStore *store);

// `name` "sketch" or "random" (the command line's --start) into *start.
Status start_from_name(const std::string &name, FitOptions::Start *start);

// One sample's supervision label: a population name as a .pop line gives it
// ("-" or "" to estimate), or a component (0 to K - 1, -1 to estimate).
struct SupervisionLabel {
    bool named = false;
    std::string name;
    int component = -1;
};

// A single fit of an embedding caller's data.
struct EmbeddedFit {
    FitOptions options;  // K, seed, threads, ... (default_fit_options() for the rest)
    // With `supervise`, one label per sample.
    bool supervise = false;
    std::vector<SupervisionLabel> supervised;
    // A fixed P (the command line's --project): variants x K frequencies in
    // `project_p`, the caller's array shape in `project_shape`; an empty
    // shape with `project` set is a caller's value that is no numeric array.
    bool project = false;
    std::vector<double> project_p;
    std::vector<size_t> project_shape;
};

// Before a fit: the options' validate(), then check_embedded_data() for K.
Status check_embedded_fit(const GenotypeStore &data, const FitOptions &options, std::string *warning);

// The command line's checks of the data: no observed call is an
// invalid_input error; K = k_max not below the samples sets *warning (""
// otherwise) and runs.
Status check_embedded_data(const GenotypeStore &data, int k_max, std::string *warning);

// Fits `request` to `data` after its supervision and projection are
// checked; *populations receives the supervised names, component by
// component (empty without names). `progress` may be null.
Status embedded_fit(const GenotypeStore &data, const EmbeddedFit &request, ProgressSink *progress, FitResult *result,
                    std::vector<std::string> *populations);

// An analysis across K, as `tarnix --K LIST --cv V --reps R` computes it;
// with `out_prefix` also its files and report, as `--out PREFIX` writes
// them, grouped by `labels_file` (--labels).
struct EmbeddedAnalysis {
    FitOptions options;  // K is set from k_text
    std::string k_text;  // "2-6", "2,3,5"
    int cv_folds = 0;    // 0: none
    int reps = 1;
    std::string out_prefix;   // "": no files
    std::string labels_file;  // "": no groups
    // The caller sets figure options (AnalysisRequest::options.figure, which
    // it fills after the request is prepared, when the K are known); they
    // need out_prefix.
    bool figure_given = false;
};

// The analysis request of `a` (each K's best P kept; the report with
// out_prefix), checked by the rules every front-end's run passes
// (RunSpec::validate()): the K list, the repeats, the options.
Status prepare_embedded_analysis(const EmbeddedAnalysis &a, AnalysisRequest *request);

// Runs the analysis of `request` on `data`'s hard calls (run_analysis()),
// writing its files as each K is done when request.out_prefix is set.
Status embedded_analysis(const GenotypeStore &data, const AnalysisRequest &request, AnalysisSink *sink,
                         AnalysisOutcome *outcome);

}  // namespace tarnix

#endif
