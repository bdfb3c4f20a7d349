// The Python module _tarnix (imported through the package tarnix): the
// genotype readers, fit() and the analysis for numpy users, through the
// embedding API (embedding.h). Only conversions live here, between numpy
// arrays and Python objects on one side and the API's structs and results
// on the other; every rule and default is the libraries' own.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis_options.h"
#include "bed_reader.h"
#include "embedding.h"
#include "figure_options.h"
#include "format_number.h"
#include "fit_options.h"
#include "genotype_store.h"
#include "progress.h"
#include "status.h"

namespace py = pybind11;
using namespace tarnix;

namespace {

// A library error as the Python exception a caller expects: bad arguments
// raise ValueError, unreadable files OSError, a full memory MemoryError.
[[noreturn]] void raise(const Status &st)
{
    // Must be called with the interpreter's lock held, since every branch but the plain C++ ones
    // touches Python's error state. The callers below therefore raise after their unlocked block
    // has closed.
    switch (st.code()) {
    case StatusCode::usage:
    case StatusCode::invalid_input:
        throw py::value_error(st.message());
    case StatusCode::io_error:
        // pybind11's error_already_set takes over the exception that is pending at that moment, so
        // the Python error has to be set before the throw.
        PyErr_SetString(PyExc_OSError, st.message().c_str());
        throw py::error_already_set();
    case StatusCode::out_of_memory:
        PyErr_SetString(PyExc_MemoryError, st.message().c_str());
        throw py::error_already_set();
    case StatusCode::interrupted:
        // The sink stopped the fit because Python had an exception pending
        // (KeyboardInterrupt from Ctrl-C): that exception is the answer.
        if (PyErr_Occurred() != nullptr) throw py::error_already_set();
        // Reached when no Python exception is pending; the status then leaves as the RuntimeError
        // below, with its own message.
        break;
    default:
        break;
    }
    // pybind11 turns std::runtime_error into Python's RuntimeError, so a status code without a
    // case above still reaches the caller with its message.
    throw std::runtime_error(st.message());
}

// Genotypes as the engine holds them: two bits each, marker-major, with
// the .fam and .bim records. Built by read_bed() or from a numpy array.
struct Genotypes {
    // Python objects and running fits share this store through a shared_ptr, so a fit that works
    // without the interpreter's lock keeps it alive even if the caller drops the object meanwhile.
    GenotypeStore store;
};

// The dtype is named because numpy would make a float64 array of an empty list. With "str" the
// element width follows the longest string, so nothing is cut off.
py::array strings(const std::vector<std::string> &values)
{
    return py::module_::import("numpy").attr("array")(py::cast(values), py::arg("dtype") = "str");
}

// The values are copied, so the array owns its memory and outlives the vector, which is a local in
// the callers.
template <typename T>
py::array_t<T> numbers(const std::vector<T> &values)
{
    py::array_t<T> a(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), a.mutable_data());
    return a;
}

// Each individual adds one entry to all six lists, so index i means the same sample in every
// array. The arrays are built anew at each access of the property: writing into one does not
// change the store, and a loop should fetch the dict once.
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

// One entry per marker goes into each list, in store order, so these rows match the rows of P.
// Positions are widened to int64_t, which gives the same numpy dtype on every platform.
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

// Both file readers use the same pattern: a fresh store, the read with the lock released, then the
// error check with the lock back. On failure the half-made object is dropped and Python sees just
// the exception.
std::shared_ptr<Genotypes> read_bed(const std::string &prefix)
{
    auto g = std::make_shared<Genotypes>();
    Status st;
    {
        // Other Python threads run during the read. Nothing in this block may touch a Python
        // object; prefix is already a C++ string and g is not yet known to Python.
        py::gil_scoped_release unlocked;
        st = read_bfile(prefix, &g->store);
    }
    if (!st.ok()) raise(st);
    return g;
}

std::shared_ptr<Genotypes> read_pgen(const std::string &prefix)
{
    auto g = std::make_shared<Genotypes>();
    Status st;
    {
        py::gil_scoped_release unlocked;
        // Takes the format as an argument, so another file format could be bound with the same few
        // lines.
        st = read_genotype_files(InputFormat::pgen, prefix, &g->store);
    }
    if (!st.ok()) raise(st);
    return g;
}

// A numpy array as the API's genotype array, its layout untouched.
std::shared_ptr<Genotypes> from_array(const py::array &a, const std::string &orientation)
{
    // Only borrows the caller's memory: data points into the numpy buffer, which the argument `a`
    // keeps alive until the conversion below has finished.
    GenotypeArray array;
    array.data = a.data();
    // Strides are in bytes and may be negative, as in a reversed view, so they stay signed while
    // the shape becomes size_t. A 3 x 4 int8 array in C order gives shape {3, 4} and strides {4,
    // 1}; its transpose gives {4, 3} and {1, 4} over the same memory. The number of dimensions is
    // passed on as it is, for the library to judge.
    for (py::ssize_t d = 0; d < a.ndim(); d++) {
        array.shape.push_back(static_cast<size_t>(a.shape(d)));
        array.strides.push_back(a.strides(d));
    }
    const py::dtype dt = a.dtype();
    // The comparison is by identity of the dtype object, so nothing is converted: an int64 array
    // becomes `other` even if it holds just 0, 1 and 2, and type_name lets the refusal say which
    // type came in.
    array.values = dt.is(py::dtype::of<int8_t>())   ? GenotypeArray::Values::int8
                   : dt.is(py::dtype::of<double>()) ? GenotypeArray::Values::float64
                   : dt.is(py::dtype::of<float>())  ? GenotypeArray::Values::float32
                                                    : GenotypeArray::Values::other;
    array.type_name = py::str(py::reinterpret_borrow<py::object>(dt)).cast<std::string>();
    auto g = std::make_shared<Genotypes>();
    // The lock stays held here, unlike in the file readers, because the conversion reads memory
    // that belongs to a Python object and that other Python threads could write to.
    const Status st = genotypes_from_array(array, orientation, &g->store);
    if (!st.ok()) raise(st);
    return g;
}

// The store of a fit's `data`: a Genotypes object, or an array converted.
std::shared_ptr<Genotypes> as_genotypes(const py::object &data, const std::string &orientation)
{
    // An existing Genotypes object is shared, not copied, and orientation has no effect on it. An
    // array is converted again at every call, so repeated fits are cheaper on the result of
    // from_array().
    if (py::isinstance<Genotypes>(data)) return data.cast<std::shared_ptr<Genotypes>>();
    if (py::isinstance<py::array>(data)) return from_array(data.cast<py::array>(), orientation);
    throw py::value_error("data: expected the result of tarnix.read_bed() or a numpy array, got " +
                          py::str(data.get_type()).cast<std::string>());
}

// Python's labels (str or int, one per sample) as the API's.
std::vector<SupervisionLabel> labels_of(const py::sequence &labels)
{
    std::vector<SupervisionLabel> out;
    for (const py::handle v : labels) {
        SupervisionLabel l;
        // The Python type decides, not the content: "1" is a population named 1, while 1 is
        // component 1. Anything that is neither a str nor convertible to int makes the cast throw.
        l.named = py::isinstance<py::str>(v);
        if (l.named)
            l.name = v.cast<std::string>();
        else
            l.component = v.cast<int>();
        out.push_back(l);
    }
    return out;
}

// Stops a fit when Python has a signal pending (Ctrl-C); asked between
// iterations, with the interpreter's lock taken just for the check.
class PythonProgress : public ProgressSink {
  public:
    // Empty on purpose of cost as well as output: it runs with the lock released and must not
    // touch Python without taking it.
    void iteration(const IterationReport &) override {}
    Status keep_going() override
    {
        // The fit runs with the lock released, and PyErr_CheckSignals() needs it. The lock is
        // given back on return, so other Python threads go on during the next iteration.
        py::gil_scoped_acquire locked;
        // A non-zero result means that a signal handler raised, and its exception stays pending.
        // The interrupted status carries the stop through the library, and raise() then throws
        // that pending exception, so the caller sees KeyboardInterrupt rather than this message.
        if (PyErr_CheckSignals() != 0) return Status::error(StatusCode::interrupted, "interrupted");
        return Status();
    }
};

// Holds finished Python arrays rather than the library's vectors, so reading fit.Q repeatedly
// returns the same array without another copy.
struct PyFit {
    py::array_t<double> Q, P;
    double loglik = 0;
    int iterations = 0, K = 0;
    bool converged = false;
    double seconds = 0;
    std::vector<std::string> populations;
};

// The vector is row-major, as is a new numpy array, so a straight copy puts every value in place:
// with 3 rows and 2 columns, v[4] lands at [2, 0]. The copy runs over all of v without a bounds
// check, so v must hold exactly rows * cols values.
py::array_t<double> matrix(const std::vector<double> &v, size_t rows, size_t cols)
{
    py::array_t<double> a({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)});
    std::copy(v.begin(), v.end(), a.mutable_data());
    return a;
}

// The name the start kind goes by in Python, as on the command line.
std::string start_name(const FitOptions &o) { return o.start == FitOptions::Start::random ? "random" : "sketch"; }

// Shared by fit() and analyse(), so both read their common arguments alike. Ranges are not checked
// here; that is left to the validation that both run afterwards.
FitOptions options_of(int K, const py::object &threads, uint64_t seed, double tol, int max_iter,
                      const std::string &start, int pair_moves)
{
    FitOptions o = default_fit_options();
    o.K = K, o.seed = seed, o.tol = tol, o.max_iter = max_iter, o.pair_move_rounds = pair_moves;
    const Status st = start_from_name(start, &o.start);
    if (!st.ok()) raise(st);
    // None keeps the library's own default number of threads.
    if (!threads.is_none()) o.threads = threads.cast<int>();
    return o;
}

// A failed check raises; a warning is Python's UserWarning.
void check(const Status &st, const std::string &warning)
{
    if (!st.ok()) raise(st);
    // PyErr_WarnEx() returns non-zero when the user's warning filter turns warnings into errors;
    // the exception is then pending and has to be thrown on, or Python would find an error set
    // behind a normal return.
    if (!warning.empty() && PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 1) != 0)
        throw py::error_already_set();
}

// Works in three stages: everything from Python is converted and checked with the lock held, the
// fit runs without it on C++ data alone, and the results become arrays once it is held again.
PyFit fit_py(const py::object &data, int K, const py::object &threads, uint64_t seed, const py::object &supervised,
             const py::object &project_p, double tol, int max_iter, const std::string &orientation,
             const std::string &start_kind, int pair_moves)
{
    // This reference must last to the end of the function: it keeps the store alive while the lock
    // is released and other threads may drop their own references.
    const std::shared_ptr<Genotypes> g = as_genotypes(data, orientation);
    const size_t I = g->store.individuals.size(), M = g->store.markers.size();
    EmbeddedFit request;
    request.options = options_of(K, threads, seed, tol, max_iter, start_kind, pair_moves);
    std::string warning;
    // Comes before the labels and P are converted, so bad options or data without a call are
    // reported first. It also has to precede the unlocked block, as a warning needs the lock.
    check(check_embedded_fit(g->store, request.options, &warning), warning);
    // Not None is what counts, not the length: an empty list asks for supervision and is then
    // refused, because it has no label for the samples.
    request.supervise = !supervised.is_none();
    if (request.supervise) request.supervised = labels_of(supervised.cast<py::sequence>());
    request.project = !project_p.is_none();
    if (request.project) {
        // Converts any numeric dtype and layout to contiguous row-major doubles. The flat copy
        // below depends on that, as a transposed or sliced view would otherwise be read in the
        // wrong order.
        const py::array_t<double, py::array::c_style | py::array::forcecast> a = py::array::ensure(project_p);
        if (a) {
            // The shape travels beside the flat values because their count alone cannot tell a 3 x
            // 4 array from a 4 x 3 one: both hold 12 numbers.
            for (py::ssize_t d = 0; d < a.ndim(); d++) request.project_shape.push_back(static_cast<size_t>(a.shape(d)));
            request.project_p.assign(a.data(), a.data() + a.size());
        }
    }
    PyFit out;
    FitResult res;
    PythonProgress progress;
    Status st;
    {
        // From here to the closing brace just C++ objects are used; the labels and P were copied
        // into request above. PythonProgress takes the lock back for itself when it is asked.
        py::gil_scoped_release unlocked;
        st = embedded_fit(g->store, request, &progress, &res, &out.populations);
    }
    if (!st.ok()) raise(st);
    // K has passed validation by now, so the cast to an unsigned size cannot wrap a negative
    // number.
    out.Q = matrix(res.Q, I, static_cast<size_t>(K));
    out.P = matrix(res.P, M, static_cast<size_t>(K));
    out.loglik = res.loglik, out.iterations = res.iterations, out.converged = res.converged;
    out.K = K, out.seconds = res.seconds;
    return out;
}

// The analysis's lines are dropped (the result holds their numbers).
class PythonAnalysisSink : public AnalysisSink {
  public:
    // Being empty, it can be called while the lock is released.
    void line(const std::string &) override {}
};

// "a,b,c" of a str as given or of a sequence's items.
std::string comma_text(const py::object &v)
{
    // Lets one parser serve both spellings: plot_k="2,4" and plot_k=[2, 4] both give "2,4". Items
    // that are not strings go through Python's str().
    if (py::isinstance<py::str>(v)) return v.cast<std::string>();
    std::string text;
    for (const py::handle item : v)
        text += (text.empty() ? "" : ",") + (py::isinstance<py::str>(item) ? item.cast<std::string>()
                                                                           : py::str(item).cast<std::string>());
    return text;
}

// The figure's keyword arguments, checked by the command line's parsers;
// errors name the argument.
FigureOptions figure_of(const py::object &group_order, const py::object &colours, const py::object &plot_k,
                        const py::object &plot_size, const py::object &font_size, const py::object &title,
                        const std::vector<int> &k_values)
{
    FigureOptions fig;
    // Hides the namespace's check() within this function. Whatever the status code, the result is
    // a ValueError that starts with the Python argument's name.
    auto check = [](const char *arg, const Status &st) {
        if (!st.ok()) throw py::value_error(std::string(arg) + ": " + st.message());
    };
    if (!group_order.is_none()) {
        if (py::isinstance<py::str>(group_order)) {
            check("group_order", parse_group_order(group_order.cast<std::string>(), &fig.group_order));
        } else {
            // A list is names as they are, commas and all.
            for (const py::handle g : group_order) {
                const std::string name = g.cast<std::string>();
                // The list form does not pass through parse_group_order(), so repeated names have
                // to be refused here.
                if (std::find(fig.group_order.begin(), fig.group_order.end(), name) != fig.group_order.end())
                    throw py::value_error("group_order: group '" + name + "' is named twice");
                fig.group_order.push_back(name);
            }
        }
    }
    // Has to come before the colours, whose check depends on which K are drawn.
    if (!plot_k.is_none()) check("plot_k", parse_plot_k(comma_text(plot_k), k_values, &fig.plot_k));
    // Takes the last K as the largest, so both lists must be ascending, and k_values must not be
    // empty. With fits for 2 to 5 and plot_k="2,3", the colours are checked against 3, not 5.
    const int max_k = fig.plot_k.empty() ? k_values.back() : fig.plot_k.back();
    if (!colours.is_none()) check("colours", parse_colours(comma_text(colours), max_k, &fig.colours));
    if (!plot_size.is_none()) {
        const auto wh = plot_size.cast<std::pair<double, double>>();
        // Seventeen significant digits bring a double back exactly, so the detour through text to
        // reach the shared parser does not change the size.
        check("plot_size", parse_plot_size(format_number("%.17g", wh.first) + "," + format_number("%.17g", wh.second),
                                           &fig.width_inches, &fig.height_inches));
    }
    if (!font_size.is_none()) {
        fig.font_size = font_size.cast<double>();
        check("font_size", check_font_size(fig.font_size));
    }
    if (!title.is_none()) fig.title = title.cast<std::string>();
    return fig;
}


// Converts the settings, prepares and checks the request, runs it unlocked and builds the nested
// dict. The cv argument is tested for bool before int because Python's True is also an int and
// would otherwise mean 1 fold.
py::dict analyse_py(const py::object &data, const py::object &ks, const py::object &cv, int reps,
                    const py::object &threads, uint64_t seed, double tol, int max_iter, const std::string &orientation,
                    const std::string &start, int pair_moves, const py::object &out_prefix, const py::object &labels,
                    const py::object &group_order, const py::object &colours, const py::object &plot_k,
                    const py::object &plot_size, const py::object &font_size, const py::object &title)
{
    const std::shared_ptr<Genotypes> g = as_genotypes(data, orientation);
    const size_t I = g->store.individuals.size(), M = g->store.markers.size();
    EmbeddedAnalysis a;
    // The 2 is a placeholder for K: prepare_embedded_analysis() replaces it with the first K of
    // the list before anything is validated.
    a.options = options_of(2, threads, seed, tol, max_iter, start, pair_moves);
    if (py::isinstance<py::str>(ks)) {
        a.k_text = ks.cast<std::string>();
    } else {
        // A sequence is turned into the text form, so [2, 3, 5] becomes "2,3,5" and passes the
        // same parser as a str.
        for (const py::handle k : ks) a.k_text += (a.k_text.empty() ? "" : ",") + std::to_string(k.cast<int>());
    }
    // cv=True asks for the command line's default number of folds.
    if (py::isinstance<py::bool_>(cv))
        a.cv_folds = cv.cast<bool>() ? analysis_defaults().cv_folds : 0;
    else
        a.cv_folds = cv.cast<int>();
    a.reps = reps;
    if (!out_prefix.is_none()) a.out_prefix = out_prefix.cast<std::string>();
    if (!labels.is_none()) a.labels_file = labels.cast<std::string>();
    // Any figure argument that is not None counts, even an empty title. The flag is needed because
    // the options themselves are filled in after the request is prepared.
    a.figure_given = !group_order.is_none() || !colours.is_none() || !plot_k.is_none() || !plot_size.is_none() ||
                     !font_size.is_none() || !title.is_none();
    AnalysisRequest req;
    std::string warning;
    const Status prepared = prepare_embedded_analysis(a, &req);
    if (!prepared.ok()) raise(prepared);
    // Needs the parsed K list, so it must follow the preparation. That validation ran without the
    // figure, which leaves figure_of() to do the checks on these arguments.
    req.options.figure = figure_of(group_order, colours, plot_k, plot_size, font_size, title, req.options.k_values);
    // The last K stands for the largest, the one that matters when K is compared with the number
    // of samples.
    check(check_embedded_data(g->store, req.options.k_values.back(), &warning), warning);
    // A pending Ctrl-C stops the analysis between two iterations of any fit.
    PythonProgress watch;
    // The lambda holds a reference to watch, which therefore has to live until the analysis
    // returns. It is called with the lock released and takes it by itself.
    req.keep_going = [&watch] { return watch.keep_going(); };
    PythonAnalysisSink sink;
    AnalysisOutcome outcome;
    Status st;
    {
        py::gil_scoped_release unlocked;
        st = embedded_analysis(g->store, req, &sink, &outcome);
    }
    if (!st.ok()) raise(st);
    py::dict out;
    for (const AnalysisOfK &k : outcome.per_k) {
        py::list runs;
        // The runs, their aligned Q and the alignment's mode and similarity are parallel lists:
        // index r is the same run in all of them.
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
        // None tells a K without cross-validation apart from a real error value.
        d["cv_error"] = k.has_cv ? py::cast(k.cv_error) : py::none();
        d["best"] = k.best;
        d["modes"] = k.alignment.modes;
        // Filled because the preparation sets keep_best_p; there is one P for each K, not one per
        // run.
        d["P"] = matrix(k.best_p, M, static_cast<size_t>(k.K));
        d["runs"] = runs;
        // The key is a Python int, so callers write result[3], not result["3"].
        out[py::int_(k.K)] = d;
    }
    return out;
}

}  // namespace

PYBIND11_MODULE(_tarnix, m)
{
    m.doc() = "Ancestry proportions (Q) and allele frequencies (P) of K populations from SNP genotypes.";
    // Read once, when the module is imported, and used as the default values in the signatures
    // below, so Python's help shows the library's own numbers and they are not repeated here.
    const FitOptions d = default_fit_options();

    // The shared_ptr holder is what lets as_genotypes() take shared ownership of an object that
    // Python created. No constructor is bound, so instances come from the reader functions and
    // from_array().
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
    m.def("read_pgen", &read_pgen, py::arg("prefix"),
          "Reads PREFIX.pgen, PREFIX.pvar (or .pvar.zst) and PREFIX.psam (PLINK 2 binary) into a Genotypes object: "
          "the biallelic variants, A1 = ALT and A2 = REF, as the .bed plink2 --make-bed writes from them.");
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

    // Everything after K is keyword-only, so arguments can be added or reordered without breaking
    // callers. The names and their order here must match the parameters of fit_py(), as pybind11
    // pairs them by position.
    m.def("fit", &fit_py, py::arg("data"), py::arg("K"), py::kw_only(), py::arg("threads") = py::none(),
          py::arg("seed") = d.seed, py::arg("supervised") = py::none(), py::arg("project_p") = py::none(),
          py::arg("tol") = d.tol, py::arg("max_iter") = d.max_iter, py::arg("orientation") = "samples",
          py::arg("start") = start_name(d), py::arg("pair_moves") = d.pair_move_rounds,
          "Fits K populations to `data` (read_bed()'s result or a numpy array) and returns a FitResult.");
    m.def("analyse", &analyse_py, py::arg("data"), py::arg("Ks"), py::kw_only(), py::arg("cv") = 0,
          py::arg("reps") = analysis_defaults().reps, py::arg("threads") = py::none(), py::arg("seed") = d.seed,
          py::arg("tol") = d.tol, py::arg("max_iter") = d.max_iter, py::arg("orientation") = "samples",
          py::arg("start") = start_name(d), py::arg("pair_moves") = d.pair_move_rounds, py::arg("out") = py::none(),
          py::arg("labels") = py::none(),
          py::arg("group_order") = py::none(), py::arg("colours") = py::none(), py::arg("plot_k") = py::none(),
          py::arg("plot_size") = py::none(), py::arg("font_size") = py::none(), py::arg("title") = py::none(),
          "Fits every K of Ks `reps` times (seeds seed, seed+1, ...), with cv-fold cross-validation when cv > 0; "
          "returns {K: {'cv_error', 'best', 'modes', 'P', 'runs': [{'rep', 'seed', 'loglik', 'iterations', "
          "'converged', 'mode', 'similarity', 'Q'}]}}, each run's Q aligned to the best run's columns. With "
          "out=PREFIX it also writes the command line's files, plots and PREFIX.report.html, grouped by labels= "
          "(a --labels file) and drawn as group_order, colours, plot_k, plot_size=(W, H) inches, font_size and "
          "title ask (the command line's --group-order, --colours, --plot-k, --plot-size, --font-size, --title).");
}
