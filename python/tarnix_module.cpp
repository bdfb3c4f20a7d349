// The Python module _tarnix (imported through the package tarnix): the
// genotype readers, fit() and run_analysis() for numpy users. Only
// conversions live here, between numpy arrays and Python objects on one side
// and the libraries' stores, options and results on the other; every default
// is the libraries' own.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis.h"
#include "analysis_options.h"
#include "bed_reader.h"
#include "data_checks.h"
#include "fit.h"
#include "fit_options.h"
#include "genotype_store.h"
#include "hard_call_data.h"
#include "progress.h"
#include "status.h"

namespace py = pybind11;
using namespace tarnix;

namespace {

// A library error as the Python exception a caller expects: bad arguments
// raise ValueError, unreadable files OSError, a full memory MemoryError.
[[noreturn]] void raise(const Status &st)
{
    switch (st.code()) {
    case StatusCode::usage:
    case StatusCode::invalid_input:
        throw py::value_error(st.message());
    case StatusCode::io_error:
        PyErr_SetString(PyExc_OSError, st.message().c_str());
        throw py::error_already_set();
    case StatusCode::out_of_memory:
        PyErr_SetString(PyExc_MemoryError, st.message().c_str());
        throw py::error_already_set();
    case StatusCode::interrupted:
        // The sink stopped the fit because Python had an exception pending
        // (KeyboardInterrupt from Ctrl-C): that exception is the answer.
        if (PyErr_Occurred() != nullptr) throw py::error_already_set();
        break;
    default:
        break;
    }
    throw std::runtime_error(st.message());
}

// Genotypes as the engine holds them: two bits each, marker-major, with
// the .fam and .bim records. Built by read_bed() or from a numpy array.
struct Genotypes {
    GenotypeStore store;
};

py::array strings(const std::vector<std::string> &values)
{
    return py::module_::import("numpy").attr("array")(py::cast(values), py::arg("dtype") = "str");
}

template <typename T>
py::array_t<T> numbers(const std::vector<T> &values)
{
    py::array_t<T> a(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), a.mutable_data());
    return a;
}

py::dict samples_of(const Genotypes &g)
{
    std::vector<std::string> fid, iid, father, mother, sex, phenotype;
    for (const Individual &i : g.store.individuals) {
        fid.push_back(i.fid), iid.push_back(i.iid), father.push_back(i.father), mother.push_back(i.mother);
        sex.push_back(i.sex), phenotype.push_back(i.phenotype);
    }
    py::dict d;
    d["fid"] = strings(fid), d["iid"] = strings(iid), d["father"] = strings(father);
    d["mother"] = strings(mother), d["sex"] = strings(sex), d["phenotype"] = strings(phenotype);
    return d;
}

py::dict variants_of(const Genotypes &g)
{
    std::vector<std::string> chrom, id, a1, a2;
    std::vector<double> cm;
    std::vector<int64_t> pos;
    for (const Marker &m : g.store.markers) {
        chrom.push_back(m.chrom), id.push_back(m.name), cm.push_back(m.cm), pos.push_back(m.pos);
        a1.push_back(m.allele1), a2.push_back(m.allele2);
    }
    py::dict d;
    d["chrom"] = strings(chrom), d["id"] = strings(id), d["cm"] = numbers(cm), d["pos"] = numbers(pos);
    d["a1"] = strings(a1), d["a2"] = strings(a2);
    return d;
}

std::shared_ptr<Genotypes> read_bed(const std::string &prefix)
{
    auto g = std::make_shared<Genotypes>();
    Status st;
    {
        py::gil_scoped_release unlocked;
        st = read_bfile(prefix, &g->store);
    }
    if (!st.ok()) raise(st);
    return g;
}

// The genotype code of one array value: copies of the second allele (A2,
// whose frequency P holds), -1 or NaN for a missing call.
template <typename T>
bool code_of(T v, uint8_t *code)
{
    if (std::is_floating_point<T>::value && std::isnan(static_cast<double>(v))) {
        *code = kMissing;
        return true;
    }
    static constexpr uint8_t by_copies[3] = {kHomFirst, kHet, kHomSecond};
    if (v == T(-1) && std::is_integral<T>::value) {
        *code = kMissing;
        return true;
    }
    if (v == T(0) || v == T(1) || v == T(2)) {
        *code = by_copies[static_cast<int>(v)];
        return true;
    }
    return false;
}

template <typename T>
void pack(const py::array &a, bool samples_first, GenotypeStore *store)
{
    const size_t I = store->individuals.size(), M = store->markers.size();
    const py::ssize_t si = a.strides(samples_first ? 0 : 1), sm = a.strides(samples_first ? 1 : 0);
    const char *base = static_cast<const char *>(a.data());
    PackedGenotypes &g = store->genotypes;
    for (size_t j = 0; j < M; j++)
        for (size_t i = 0; i < I; i++) {
            const T v = *reinterpret_cast<const T *>(base + static_cast<py::ssize_t>(i) * si +
                                                     static_cast<py::ssize_t>(j) * sm);
            uint8_t code = kMissing;
            if (!code_of(v, &code))
                throw py::value_error("genotypes: value " + py::str(py::cast(v)).cast<std::string>() +
                                      " of sample " + std::to_string(i) + " at variant " + std::to_string(j) +
                                      " is not a genotype; expected 0, 1 or 2 copies of the second allele, or " +
                                      (std::is_floating_point<T>::value ? "NaN" : "-1") + " for missing");
            g.set(j, i, code);
        }
}

// A numpy array of genotypes as a store: samples x variants (orientation
// "samples") or variants x samples ("variants"); int8 with -1 for missing
// or float with NaN for missing. Samples and variants are numbered from 1.
std::shared_ptr<Genotypes> from_array(const py::array &a, const std::string &orientation)
{
    if (orientation != "samples" && orientation != "variants")
        throw py::value_error("orientation '" + orientation +
                              "': expected 'samples' (samples x variants) or 'variants' (variants x samples)");
    if (a.ndim() != 2)
        throw py::value_error("genotypes: expected a 2-D array (" +
                              std::string(orientation == "samples" ? "samples x variants" : "variants x samples") +
                              "), got " + std::to_string(a.ndim()) + " dimension(s)");
    const bool samples_first = orientation == "samples";
    const size_t I = static_cast<size_t>(a.shape(samples_first ? 0 : 1));
    const size_t M = static_cast<size_t>(a.shape(samples_first ? 1 : 0));
    if (I == 0 || M == 0) throw py::value_error("genotypes: the array has no samples or no variants");
    auto g = std::make_shared<Genotypes>();
    for (size_t i = 0; i < I; i++) {
        Individual ind;
        ind.fid = ind.iid = std::to_string(i + 1);
        g->store.individuals.push_back(ind);
    }
    for (size_t j = 0; j < M; j++) {
        Marker m;
        m.chrom = "0", m.name = std::to_string(j + 1), m.allele1 = "1", m.allele2 = "2";
        g->store.markers.push_back(m);
    }
    g->store.genotypes = PackedGenotypes(I, M);
    const py::dtype dt = a.dtype();
    if (dt.is(py::dtype::of<int8_t>()))
        pack<int8_t>(a, samples_first, &g->store);
    else if (dt.is(py::dtype::of<double>()))
        pack<double>(a, samples_first, &g->store);
    else if (dt.is(py::dtype::of<float>()))
        pack<float>(a, samples_first, &g->store);
    else
        throw py::value_error("genotypes: dtype " + py::str(py::reinterpret_borrow<py::object>(dt)).cast<std::string>() +
                              " is not accepted; use int8 (-1 for missing) or float (NaN for missing), "
                              "e.g. array.astype(numpy.int8)");
    return g;
}

// The store of a fit's `data`: a Genotypes object, or an array converted.
std::shared_ptr<Genotypes> as_genotypes(const py::object &data, const std::string &orientation)
{
    if (py::isinstance<Genotypes>(data)) return data.cast<std::shared_ptr<Genotypes>>();
    if (py::isinstance<py::array>(data)) return from_array(data.cast<py::array>(), orientation);
    throw py::value_error("data: expected the result of tarnix.read_bed() or a numpy array, got " +
                          py::str(data.get_type()).cast<std::string>());
}

// Per sample the component its Q row is fixed to, -1 to estimate it: from
// integers as they are, from names as ADMIXTURE's .pop reads them ("-" or
// "" to estimate; names become components in order of first appearance).
std::vector<int> supervision(const py::sequence &labels, size_t I, int K, std::vector<std::string> *names)
{
    if (static_cast<size_t>(py::len(labels)) != I)
        throw py::value_error("supervised: " + std::to_string(py::len(labels)) + " labels for " + std::to_string(I) +
                              " samples; give one per sample");
    std::vector<int> out;
    for (size_t i = 0; i < I; i++) {
        const py::object v = labels[i];
        if (py::isinstance<py::str>(v)) {
            const std::string s = v.cast<std::string>();
            if (s == "-" || s.empty()) {
                out.push_back(-1);
                continue;
            }
            size_t c = 0;
            while (c < names->size() && (*names)[c] != s) c++;
            if (c == names->size()) names->push_back(s);
            out.push_back(static_cast<int>(c));
        } else {
            const int c = v.cast<int>();
            if (c < -1 || c >= K)
                throw py::value_error("supervised: component " + std::to_string(c) + " of sample " + std::to_string(i) +
                                      " is outside -1 (estimate) to K - 1 = " + std::to_string(K - 1));
            out.push_back(c);
        }
    }
    if (names->size() > static_cast<size_t>(K))
        throw py::value_error("supervised: " + std::to_string(names->size()) + " populations named, more than K = " +
                              std::to_string(K));
    return out;
}

// A fixed P for projection: variants x K, every value a frequency.
std::vector<double> fixed_p(const py::object &p, size_t M, int K)
{
    const py::array_t<double, py::array::c_style | py::array::forcecast> a = py::array::ensure(p);
    if (!a || a.ndim() != 2 || static_cast<size_t>(a.shape(0)) != M || a.shape(1) != K)
        throw py::value_error("project_p: expected a numeric array of " + std::to_string(M) + " variants x " +
                              std::to_string(K) + " (K) frequencies");
    std::vector<double> out(a.data(), a.data() + a.size());
    for (double v : out)
        if (!(v >= 0.0 && v <= 1.0)) throw py::value_error("project_p: every value must be a frequency in [0, 1]");
    return out;
}

// Stops a fit when Python has a signal pending (Ctrl-C); asked between
// iterations, with the interpreter's lock taken just for the check.
class PythonProgress : public ProgressSink {
  public:
    void iteration(const IterationReport &) override {}
    Status keep_going() override
    {
        py::gil_scoped_acquire locked;
        if (PyErr_CheckSignals() != 0) return Status::error(StatusCode::interrupted, "interrupted");
        return Status();
    }
};

struct PyFit {
    py::array_t<double> Q, P;
    double loglik = 0;
    int iterations = 0, K = 0;
    bool converged = false;
    double seconds = 0;
    std::vector<std::string> populations;
};

py::array_t<double> matrix(const std::vector<double> &v, size_t rows, size_t cols)
{
    py::array_t<double> a({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)});
    std::copy(v.begin(), v.end(), a.mutable_data());
    return a;
}

// The name the start kind goes by in Python, as on the command line.
std::string start_name(const FitOptions &o) { return o.start == FitOptions::Start::random ? "random" : "sketch"; }

FitOptions options_of(int K, const py::object &threads, uint64_t seed, double tol, int max_iter,
                      const std::string &start)
{
    FitOptions o = default_fit_options();
    o.K = K, o.seed = seed, o.tol = tol, o.max_iter = max_iter;
    if (start != "sketch" && start != "random")
        throw py::value_error("start must be 'sketch' or 'random', not '" + start + "'");
    o.start = start == "random" ? FitOptions::Start::random : FitOptions::Start::sketch;
    if (!threads.is_none()) o.threads = threads.cast<int>();
    return o;
}

// The command line's checks of the data, for every fit: no observed call
// is an error, K not below the individuals a warning (UserWarning).
void check_data(const GenotypeStore &store, int k_max)
{
    if (!holds_a_call(store.genotypes))
        raise(no_observed_genotype("the genotypes", store.individuals.size(), store.markers.size(),
                                   "every call is missing"));
    const std::string warning = k_versus_individuals_warning(k_max, store.individuals.size());
    if (!warning.empty() && PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 1) != 0)
        throw py::error_already_set();
}

PyFit fit_py(const py::object &data, int K, const py::object &threads, uint64_t seed, const py::object &supervised,
             const py::object &project_p, double tol, int max_iter, const std::string &orientation,
             const std::string &start_kind)
{
    const std::shared_ptr<Genotypes> g = as_genotypes(data, orientation);
    const size_t I = g->store.individuals.size(), M = g->store.markers.size();
    FitOptions o = options_of(K, threads, seed, tol, max_iter, start_kind);
    const Status valid = o.validate();
    if (!valid.ok()) raise(valid);
    check_data(g->store, K);
    PyFit out;
    if (!supervised.is_none()) o.fixed_component = supervision(supervised.cast<py::sequence>(), I, K, &out.populations);
    StartValues start;
    if (!project_p.is_none()) {
        start.P = fixed_p(project_p, M, K);
        o.fix_p = true;
    }
    FitResult res;
    PythonProgress progress;
    Status st;
    {
        py::gil_scoped_release unlocked;
        st = fit(g->store, o, start.P.empty() ? nullptr : &start, &res, &progress);
    }
    if (!st.ok()) raise(st);
    out.Q = matrix(res.Q, I, static_cast<size_t>(K));
    out.P = matrix(res.P, M, static_cast<size_t>(K));
    out.loglik = res.loglik, out.iterations = res.iterations, out.converged = res.converged;
    out.K = K, out.seconds = res.seconds;
    return out;
}

// The analysis's lines are dropped (the result holds their numbers).
class PythonAnalysisSink : public AnalysisSink {
  public:
    void line(const std::string &) override {}
};

py::dict analyse_py(const py::object &data, const py::object &ks, const py::object &cv, int reps,
                    const py::object &threads, uint64_t seed, double tol, int max_iter, const std::string &orientation,
                    const std::string &start)
{
    const std::shared_ptr<Genotypes> g = as_genotypes(data, orientation);
    const size_t I = g->store.individuals.size(), M = g->store.markers.size();
    AnalysisRequest req;
    req.keep_best_p = true;
    req.fit = options_of(2, threads, seed, tol, max_iter, start);
    const AnalysisDefaults defaults = analysis_defaults();
    req.options.reps = reps;
    req.options.mode_threshold = defaults.mode_threshold;
    req.options.report = false;
    if (py::isinstance<py::str>(ks)) {
        const Status st = parse_k_values(ks.cast<std::string>(), kMaxK, &req.options.k_values);
        if (!st.ok()) throw py::value_error("Ks: " + st.message());
    } else {
        std::string text;
        for (const py::handle k : ks) text += (text.empty() ? "" : ",") + std::to_string(k.cast<int>());
        const Status st = parse_k_values(text, kMaxK, &req.options.k_values);
        if (!st.ok()) throw py::value_error("Ks: " + st.message());
    }
    // cv=True asks for the command line's default number of folds.
    if (py::isinstance<py::bool_>(cv))
        req.options.cv_folds = cv.cast<bool>() ? defaults.cv_folds : 0;
    else
        req.options.cv_folds = cv.cast<int>();
    if (reps < 1) throw py::value_error("reps: expected at least 1 run per K");
    req.fit.K = req.options.k_values.front();
    const Status valid = req.fit.validate();
    if (!valid.ok()) raise(valid);
    check_data(g->store, req.options.k_values.back());
    // A pending Ctrl-C stops the analysis between two iterations of any fit.
    PythonProgress watch;
    req.keep_going = [&watch] { return watch.keep_going(); };
    PythonAnalysisSink sink;
    AnalysisOutcome outcome;
    Status st;
    {
        py::gil_scoped_release unlocked;
        st = run_analysis(HardCallData(&g->store), req, &sink, &outcome);
    }
    if (!st.ok()) raise(st);
    py::dict out;
    for (const AnalysisOfK &k : outcome.per_k) {
        py::list runs;
        for (size_t r = 0; r < k.runs.size(); r++) {
            const AnalysisRun &run = k.runs[r];
            py::dict d;
            d["rep"] = run.rep, d["seed"] = run.seed, d["loglik"] = run.loglik;
            d["iterations"] = run.iterations, d["converged"] = run.converged;
            d["mode"] = k.alignment.mode[r], d["similarity"] = k.alignment.similarity[r];
            d["Q"] = matrix(k.aligned_q[r].values, I, static_cast<size_t>(k.K));
            runs.append(d);
        }
        py::dict d;
        d["K"] = k.K;
        d["cv_error"] = k.has_cv ? py::cast(k.cv_error) : py::none();
        d["best"] = k.best;
        d["modes"] = k.alignment.modes;
        d["P"] = matrix(k.best_p, M, static_cast<size_t>(k.K));
        d["runs"] = runs;
        out[py::int_(k.K)] = d;
    }
    return out;
}

}  // namespace

PYBIND11_MODULE(_tarnix, m)
{
    m.doc() = "Ancestry proportions (Q) and allele frequencies (P) of K populations from SNP genotypes.";
    const FitOptions d = default_fit_options();

    py::class_<Genotypes, std::shared_ptr<Genotypes>>(m, "Genotypes",
                                                      "Genotypes at two bits each, with their samples and variants.")
        .def_property_readonly("samples", &samples_of,
                               "dict of numpy arrays: fid, iid, father, mother, sex, phenotype (.fam columns)")
        .def_property_readonly("variants", &variants_of,
                               "dict of numpy arrays: chrom, id, cm, pos, a1, a2 (.bim columns; P is the "
                               "frequency of a2)")
        .def_property_readonly("n_samples", [](const Genotypes &g) { return g.store.individuals.size(); })
        .def_property_readonly("n_variants", [](const Genotypes &g) { return g.store.markers.size(); })
        .def("__repr__", [](const Genotypes &g) {
            return "<tarnix.Genotypes: " + std::to_string(g.store.individuals.size()) + " samples x " +
                   std::to_string(g.store.markers.size()) + " variants>";
        });

    m.def("read_bed", &read_bed, py::arg("prefix"),
          "Reads PREFIX.bed, PREFIX.bim and PREFIX.fam (PLINK 1 binary) into a Genotypes object.");
    m.def("from_array", &from_array, py::arg("genotypes"), py::arg("orientation") = "samples",
          "A Genotypes object from a numpy array of copies of the second allele: int8 (-1 missing) or float "
          "(NaN missing), samples x variants ('samples') or variants x samples ('variants').");

    py::class_<PyFit>(m, "FitResult", "One fit: Q (samples x K), P (variants x K) and how it ended.")
        .def_readonly("Q", &PyFit::Q)
        .def_readonly("P", &PyFit::P)
        .def_readonly("loglik", &PyFit::loglik)
        .def_readonly("iterations", &PyFit::iterations)
        .def_readonly("converged", &PyFit::converged)
        .def_readonly("K", &PyFit::K)
        .def_readonly("seconds", &PyFit::seconds)
        .def_readonly("populations", &PyFit::populations,
                      "with supervised names: the name of each component, in order")
        .def("__repr__", [](const PyFit &f) {
            return "<tarnix.FitResult K=" + std::to_string(f.K) + " loglik=" + std::to_string(f.loglik) +
                   " iterations=" + std::to_string(f.iterations) + (f.converged ? "" : " not converged") + ">";
        });

    m.def("fit", &fit_py, py::arg("data"), py::arg("K"), py::kw_only(), py::arg("threads") = py::none(),
          py::arg("seed") = d.seed, py::arg("supervised") = py::none(), py::arg("project_p") = py::none(),
          py::arg("tol") = d.tol, py::arg("max_iter") = d.max_iter, py::arg("orientation") = "samples",
          py::arg("start") = start_name(d),
          "Fits K populations to `data` (read_bed()'s result or a numpy array) and returns a FitResult.");
    m.def("analyse", &analyse_py, py::arg("data"), py::arg("Ks"), py::kw_only(), py::arg("cv") = 0,
          py::arg("reps") = analysis_defaults().reps, py::arg("threads") = py::none(), py::arg("seed") = d.seed,
          py::arg("tol") = d.tol, py::arg("max_iter") = d.max_iter, py::arg("orientation") = "samples",
          py::arg("start") = start_name(d),
          "Fits every K of Ks `reps` times (seeds seed, seed+1, ...), with cv-fold cross-validation when cv > 0; "
          "returns {K: {'cv_error', 'best', 'modes', 'P', 'runs': [{'rep', 'seed', 'loglik', 'iterations', "
          "'converged', 'mode', 'similarity', 'Q'}]}}, each run's Q aligned to the best run's columns.");
}
