/*
 * Checks an embedding caller's data and options, then runs a single fit on them. Labels become a
 * fixed component per sample, and a given P becomes the start values with P held fixed. The data
 * checks are separate calls that embedded_fit() does not repeat, so a caller makes them first and
 * can show their warning before the fit begins.
 */
#include "data_checks.h"
#include "embedding.h"
#include "pop_file.h"
#include "run_spec.h"

namespace tarnix {

Status start_from_name(const std::string &name, FitOptions::Start *start)
{
    // An unknown name leaves *start as it was.
    if (name != "sketch" && name != "random")
        return Status::error(StatusCode::usage, "start must be 'sketch' or 'random', not '" + name + "'");
    *start = name == "random" ? FitOptions::Start::random : FitOptions::Start::sketch;
    return Status();
}

Status check_embedded_data(const GenotypeStore &data, int k_max, std::string *warning)
{
    warning->clear();
    // Comes first because data without a single call gives a fit nothing to work on; the warning
    // about K is set only for data that passes.
    if (!holds_a_call(data.genotypes))
        return no_observed_genotype("the genotypes", data.individuals.size(), data.markers.size(),
                                    "every call is missing");
    *warning = k_versus_individuals_warning(k_max, data.individuals.size());
    return Status();
}

Status check_embedded_fit(const GenotypeStore &data, const FitOptions &options, std::string *warning)
{
    warning->clear();
    RunSpec spec;
    spec.fit = options;
    // The options are validated before the data is looked at, so a bad K is reported as such and
    // never reaches the warning.
    TARNIX_RETURN_IF_ERROR(spec.validate());
    return check_embedded_data(data, options.K, warning);
}

namespace {

// Per sample the component its Q row is fixed to (-1: estimated): names by
// the .pop rule, integers as they are.
Status supervision(const std::vector<SupervisionLabel> &labels, size_t I, int K, std::vector<int> *components,
                   std::vector<std::string> *names)
{
    // The loop below indexes labels by sample, so the count has to match first.
    if (labels.size() != I)
        return Status::error(StatusCode::usage, "supervised: " + std::to_string(labels.size()) + " labels for " +
                                                    std::to_string(I) + " samples; give one per sample");
    PopLabels rule;
    components->clear();
    for (size_t i = 0; i < I; i++) {
        const SupervisionLabel &l = labels[i];
        if (l.named) {
            components->push_back(rule.add(l.name));
            continue;
        }
        // With K = 3 the integers -1, 0, 1 and 2 pass, while 3 and -2 are refused.
        if (l.component < -1 || l.component >= K)
            return Status::error(StatusCode::usage, "supervised: component " + std::to_string(l.component) +
                                                        " of sample " + std::to_string(i) +
                                                        " is outside -1 (estimate) to K - 1 = " +
                                                        std::to_string(K - 1));
        components->push_back(l.component);
    }
    *names = rule.assignment().names;
    // Checked after the loop, when all distinct names are known. Fewer names than K is allowed.
    if (names->size() > static_cast<size_t>(K))
        return Status::error(StatusCode::usage, "supervised: " + std::to_string(names->size()) +
                                                    " populations named, more than K = " + std::to_string(K));
    return Status();
}

// A fixed P for projection: variants x K, every value a frequency.
Status check_projection(const EmbeddedFit &r, size_t M)
{
    const int K = r.options.K;
    // The value count is tested besides the shape, so later code can rely on M * K values. An
    // empty shape fails the first test.
    if (r.project_shape.size() != 2 || r.project_shape[0] != M || r.project_shape[1] != static_cast<size_t>(K) ||
        r.project_p.size() != M * static_cast<size_t>(K))
        return Status::error(StatusCode::usage, "project_p: expected a numeric array of " + std::to_string(M) +
                                                    " variants x " + std::to_string(K) + " (K) frequencies");
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    for (double v : r.project_p)
        if (!(v >= 0.0 && v <= 1.0))
            return Status::error(StatusCode::usage, "project_p: every value must be a frequency in [0, 1]");
    return Status();
}

}  // namespace

Status embedded_fit(const GenotypeStore &data, const EmbeddedFit &request, ProgressSink *progress, FitResult *result,
                    std::vector<std::string> *populations)
{
    populations->clear();
    // A copy, because supervision and projection change the options while the request stays const.
    FitOptions o = request.options;
    TARNIX_RETURN_IF_ERROR(o.validate());
    if (request.supervise)
        TARNIX_RETURN_IF_ERROR(
            supervision(request.supervised, data.individuals.size(), o.K, &o.fixed_component, populations));
    StartValues start;
    if (request.project) {
        TARNIX_RETURN_IF_ERROR(check_projection(request, data.markers.size()));
        start.P = request.project_p;
        o.fix_p = true;
    }
    // A null start means that the fit chooses its own start values.
    return fit(data, o, start.P.empty() ? nullptr : &start, result, progress);
}

}  // namespace tarnix
