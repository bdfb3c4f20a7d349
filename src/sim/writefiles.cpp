// The five files of a simulated data set, in the layouts tarnix reads.
#include "simulate.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "gl_files.h"

const char *const SIM_SUFFIXES[5] = {".ped", ".params", ".indiv", ".Q.true", ".P.true"};

// Run schedule of the parameter file: on a few thousand markers the estimates
// have settled well before 1000 iterations (the gain per iteration is then
// far below the sampling noise); outputs and convergence tests every 100.
static const int32_t PARAMS_MAXITER = 1000, PARAMS_NOUT = 10, PARAMS_STEP = 100;

// tarnix reads a parameter line, line feed included, in 255 characters.
static const size_t PARAMS_LINE_MAX = 255;

std::string ped_header(int64_t i)
{
    char buf[64];
    snprintf(buf, sizeof buf, "FAM%lld IND%lld 0 0 0 -9 ", static_cast<long long>(i + 1), static_cast<long long>(i + 1));
    return buf;
}

void append_genotypes(const std::vector<char> &alleles, std::string &line)
{
    const size_t n = alleles.size() / 2;
    const size_t start = line.size();
    line.resize(start + 4 * n);
    char *o = &line[start];
    for (size_t m = 0; m < n; m++, o += 4) {
        o[0] = alleles[2 * m];
        o[1] = ' ';
        o[2] = alleles[2 * m + 1];
        o[3] = ' ';
    }
    if (n > 0) line.back() = '\n';
}

std::string indiv_line(int64_t i, int32_t pop)
{
    std::string h = ped_header(i);
    // The IDs with the blank behind the second one: the reader needs that
    // blank even when no label follows.
    std::string line = h.substr(0, h.find(' ', h.find(' ') + 1) + 1);
    if (pop >= 0) line += std::to_string(pop + 1);
    return line + "\n";
}

// The value as the parameter file must hold it: quoted when white space at
// either end would otherwise be trimmed or kept.
static std::string params_value(const std::string &v)
{
    static const char *ws = " \t\n\v\f\r";
    bool edge = !v.empty() && (strchr(ws, v.front()) != nullptr || strchr(ws, v.back()) != nullptr);
    return edge ? "\"" + v + "\"" : v;
}

static std::string genotype_line(const std::string &ped_name) { return "GenotypeFile = " + params_value(ped_name) + "\n"; }

std::string params_name_problem(const std::string &ped_name)
{
    if (ped_name.find('"') != std::string::npos) return "the file name must not contain a double quote";
    if (ped_name.find('\n') != std::string::npos) return "the file name must not contain a line break";
    if (genotype_line(ped_name).size() > PARAMS_LINE_MAX) return "the file name is too long for a parameter file line";
    return "";
}

std::string params_text(const SimSettings &s, const std::string &ped_name)
{
    std::string t;
    t += "MaxIter = " + std::to_string(PARAMS_MAXITER) + "\n";
    t += "K = " + std::to_string(s.populations) + "\n";
    t += "M = " + std::to_string(s.markers) + "\n";
    t += "I = " + std::to_string(s.individuals) + "\n";
    t += "Nout = " + std::to_string(PARAMS_NOUT) + "\n";
    t += "step = " + std::to_string(PARAMS_STEP) + "\n";
    t += genotype_line(ped_name);
    t += "IndividualFile = NONE\n";
    t += "printP = 1\n";
    t += "Seed = " + std::to_string(s.seed) + "\n";
    return t;
}

std::string ped_basename(const std::string &prefix)
{
    size_t slash = prefix.rfind('/');
    return (slash == std::string::npos ? prefix : prefix.substr(slash + 1)) + ".ped";
}

namespace {

// The open output files; on failure, removes every file it created.
class OutFiles {
  public:
    explicit OutFiles(const std::string &prefix) : prefix_(prefix) {}
    ~OutFiles()
    {
        for (FILE *f : files_)
            if (f != nullptr) fclose(f);
        if (!done_)
            for (size_t j = 0; j < 5; j++)
                if (files_[j] != nullptr || closed_[j]) remove(name(j).c_str());
    }

    std::string name(size_t j) const { return prefix_ + SIM_SUFFIXES[j]; }

    // Creates all five or returns why not.
    std::string open()
    {
        for (size_t j = 0; j < 5; j++) {
            files_[j] = fopen(name(j).c_str(), "w");
            if (files_[j] == nullptr) return "cannot create " + name(j) + ": " + strerror(errno);
        }
        setvbuf(files_[0], nullptr, _IOFBF, 1 << 20);
        return "";
    }

    FILE *operator[](size_t j) const { return files_[j]; }

    // Writes `n` bytes to file j; false after a failed write.
    bool put(size_t j, const char *p, size_t n) { return fwrite(p, 1, n, files_[j]) == n; }
    bool put(size_t j, const std::string &s) { return put(j, s.data(), s.size()); }

    // Closes every file; returns "" or the first failure. Keeps the files.
    std::string close()
    {
        std::string err;
        for (size_t j = 0; j < 5; j++) {
            bool bad = ferror(files_[j]) != 0;
            int e = errno;
            if (fclose(files_[j]) != 0 && !bad) {
                bad = true;
                e = errno;
            }
            files_[j] = nullptr;
            closed_[j] = true;
            if (bad && err.empty()) err = "cannot write " + name(j) + ": " + strerror(e);
        }
        done_ = err.empty();
        return err;
    }

    std::string write_error(size_t j) const { return "cannot write " + name(j) + ": " + strerror(errno); }

  private:
    std::string prefix_;
    FILE *files_[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    bool closed_[5] = {false, false, false, false, false};
    bool done_ = false;
};

// Writes a rows x cols matrix, one line per row, values "%.9g" apart by one
// space; at(r, c) gives the value.
template <class At>
bool put_matrix(OutFiles &out, size_t j, int64_t rows, int64_t cols, At at)
{
    char buf[40];
    std::string line;
    for (int64_t r = 0; r < rows; r++) {
        line.clear();
        for (int64_t c = 0; c < cols; c++) {
            int n = snprintf(buf, sizeof buf, c + 1 < cols ? "%.9g " : "%.9g\n", at(r, c));
            line.append(buf, static_cast<size_t>(n));
        }
        if (!out.put(j, line)) return false;
    }
    return true;
}

}  // namespace

std::string write_dataset(const SimSettings &s, const std::string &prefix, SimReport *report)
{
    std::string bad = check_settings(s);
    if (!bad.empty()) return bad;
    if (prefix.empty() || prefix.back() == '/') return "--out must name a file prefix, not a directory";
    const std::string ped = ped_basename(prefix);
    bad = params_name_problem(ped);
    if (!bad.empty()) return "--out: " + bad;

    OutFiles out(prefix);
    bad = out.open();
    if (!bad.empty()) return bad;

    std::unique_ptr<gsl_rng, void (*)(gsl_rng *)> rng(sim_rng(s), gsl_rng_free);
    const SimTruth t = draw_truth(s, rng.get());

    if (!put_matrix(out, 4, t.M, t.K, [&](int64_t m, int64_t k) { return t.p(static_cast<int32_t>(k), m); }))
        return out.write_error(4);
    if (!put_matrix(out, 3, t.I, t.K, [&](int64_t i, int64_t k) { return t.q(static_cast<int32_t>(k), i); }))
        return out.write_error(3);
    for (int64_t i = 0; i < t.I; i++)
        if (!out.put(2, indiv_line(i, t.pop[static_cast<size_t>(i)]))) return out.write_error(2);
    if (!out.put(1, params_text(s, ped))) return out.write_error(1);

    const bool gl = s.gl_beagle || s.gl_vcf;
    std::vector<uint8_t> copies2;  // the genotypes the reads are drawn over
    if (gl) copies2.resize(static_cast<size_t>(t.I) * static_cast<size_t>(t.M));
    RowSampler rows(s, t, rng.get());
    std::vector<char> alleles;
    std::string line;
    for (int64_t i = 0; i < t.I; i++) {
        rows.next(alleles);
        line = ped_header(i);
        append_genotypes(alleles, line);
        if (!out.put(0, line)) return out.write_error(0);
        if (gl)
            for (int64_t m = 0; m < t.M; m++)
                copies2[static_cast<size_t>(i) * static_cast<size_t>(t.M) + static_cast<size_t>(m)] =
                    static_cast<uint8_t>((alleles[static_cast<size_t>(2 * m)] == '2') + (alleles[static_cast<size_t>(2 * m + 1)] == '2'));
    }
    // The likelihood files under temporary names, renamed once all is written.
    std::vector<std::pair<std::string, std::string>> temps;
    struct DropTemps {
        std::vector<std::pair<std::string, std::string>> &list;
        ~DropTemps()
        {
            for (const auto &t : list) remove(t.first.c_str());
        }
    } drop{temps};
    if (gl) {
        std::unique_ptr<gsl_rng, void (*)(gsl_rng *)> reads(gsl_rng_alloc(gsl_rng_mt19937), gsl_rng_free);
        if (reads == nullptr) throw std::bad_alloc();
        gsl_rng_set(reads.get(), read_seed(s.seed));
        tarnix::Status st = write_gl_files(s, copies2, prefix, reads.get(), &temps);
        if (!st.ok()) return st.message();
    }
    bad = out.close();
    if (!bad.empty()) return bad;
    for (size_t j = 0; j < temps.size(); j++)
        if (rename(temps[j].first.c_str(), temps[j].second.c_str()) != 0) {
            std::string err = "cannot create " + temps[j].second + ": " + strerror(errno);
            for (size_t k = 0; k < j; k++) remove(temps[k].second.c_str());
            for (size_t k = 0; k < 5; k++) remove((prefix + SIM_SUFFIXES[k]).c_str());
            return err;
        }
    temps.clear();
    if (report != nullptr) {
        report->forced_genotypes = rows.forced_genotypes();
        report->forced_individuals = rows.forced_individuals();
    }
    return "";
}
