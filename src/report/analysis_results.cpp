/*
 * Turns the finished analysis of one K into a tab-separated text record, and reads such records
 * back for a given prefix. result_text writes the lines and hashes the output files.
 * read_earlier_results scans the prefix's folder and hands each K it finds to parse_result, which
 * accepts a record once its lines parse, its identity matches and the digests of its files agree.
 * The matrices are not in the record: they are loaded from the listed files, and the alignment of
 * the runs is computed anew. Writer and parser share the line layouts, so a change to one needs
 * the same change in the other.
 */
#include "analysis_results.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "cluster_alignment.h"
#include "content_hash.h"
#include "matrix_files.h"

namespace tarnix {

namespace {

// The first line; a later layout changes its number, and an older reader
// then leaves the record out rather than misreading it.
const char *const kHeading = "tarnix result of one K\t1";

// Keeps the trailing slash, so that folder + name is a path in either case: "out/run" gives
// "out/", and "run" gives "".
std::string folder_of(const std::string &prefix)
{
    const size_t slash = prefix.find_last_of('/');
    return slash == std::string::npos ? std::string() : prefix.substr(0, slash + 1);
}

std::string name_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A digest of the file's bytes; false when it cannot be read.
bool file_digest(const std::string &path, std::string *digest)
{
    // Binary mode keeps the digest a function of the stored bytes, with no translation of line
    // ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    ContentHash h;
    char buffer[1 << 16];
    while (in) {
        in.read(buffer, sizeof buffer);
        // The last read usually comes up short and sets the fail bit, yet its bytes are in the
        // buffer; gcount() says how many, so the tail of the file is hashed too.
        h.add(buffer, static_cast<size_t>(in.gcount()));
    }
    // Reaching the end also ends the loop, so only bad() tells a real read error from a complete
    // file.
    if (in.bad()) return false;
    *digest = hex_digest(h.digest());
    return true;
}

// An empty field between two tabs is kept, but an empty one after the last tab is not returned,
// and an empty line gives no fields. parse_result tells line kinds apart by these counts.
std::vector<std::string> fields_of(const std::string &line)
{
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string x; std::getline(in, x, '\t');) f.push_back(x);
    return f;
}

bool number_of(const std::string &text, double *v)
{
    // The whole text must be consumed: "1.5x" and "" are refused.
    char *end = nullptr;
    *v = std::strtod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == '\0';
}

bool count_of(const std::string &text, long long *v)
{
    char *end = nullptr;
    *v = std::strtoll(text.c_str(), &end, 10);
    // Negative numbers are refused here, so callers may cast the value to size_t.
    return !text.empty() && end != nullptr && *end == '\0' && *v >= 0;
}

// The correlations as PREFIX.K.corres holds them (NA: NaN).
bool read_corres(const std::string &path, size_t I, std::vector<double> *out)
{
    std::ifstream in(path);
    out->clear();
    for (std::string line; std::getline(in, line);)
        for (const std::string &cell : fields_of(line)) {
            double v = std::numeric_limits<double>::quiet_NaN();
            if (cell != "NA" && !number_of(cell, &v)) return false;
            out->push_back(v);
        }
    return out->size() == I * I;
}

// One record read back; false with *why set when it is damaged.
bool parse_result(const std::string &prefix, int K, size_t I, double mode_threshold, const RunIdentity &identity,
                  AnalysisOfK *k, std::vector<std::string> *files, std::string *why)
{
    // The checks run from cheap to costly: the lines of the record, then its identity, then the
    // digests of its files, and the matrices last. On failure *k and *files may be partly filled,
    // so the caller must drop them.
    const std::string folder = folder_of(prefix);
    std::ifstream in(result_path(prefix, K));
    std::string line;
    if (!std::getline(in, line) || line != kHeading) {
        *why = "not a result record of this version";
        return false;
    }
    RunIdentity there;
    *k = AnalysisOfK();
    k->K = K;
    bool has_best = false;
    std::vector<std::pair<std::string, std::string>> listed;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = fields_of(line);
        double v = 0;
        long long n = 0;
        if (f.size() == 2 && f[0] == "K") {
            // The comma expression sets *why and then returns false; the same form is used for the
            // other failures below.
            if (!count_of(f[1], &n) || n != K) return *why = "its K is not the one in its name", false;
        } else if (f.size() == 4 && f[0] == "fact") {
            there.facts.push_back({f[2], f[3], f[1] == "1"});
        } else if (f.size() == 7 && f[0] == "run") {
            AnalysisRun run;
            long long rep = 0, iterations = 0;
            unsigned long long seed = 0;
            char *end = nullptr;
            // Seeds are unsigned 64-bit values, and the upper half of that range would not fit the
            // signed type of count_of.
            seed = std::strtoull(f[2].c_str(), &end, 10);
            if (!count_of(f[1], &rep) || *end != '\0' || !number_of(f[3], &run.loglik) ||
                !count_of(f[4], &iterations) || !number_of(f[5], &run.seconds) || (f[6] != "yes" && f[6] != "no"))
                return *why = "a damaged run line", false;
            run.K = K, run.rep = static_cast<int>(rep), run.seed = seed, run.iterations = static_cast<int>(iterations);
            run.converged = f[6] == "yes";
            k->runs.push_back(run);
        } else if (f.size() == 2 && f[0] == "best") {
            if (!count_of(f[1], &n)) return *why = "a damaged best line", false;
            // The index is checked against the number of runs after the loop, so the best line
            // need not come after the run lines.
            k->best = static_cast<size_t>(n), has_best = true;
        } else if (f.size() == 2 && f[0] == "cv") {
            if (!number_of(f[1], &k->cv_error)) return *why = "a damaged cv line", false;
            k->has_cv = true;
        } else if (f.size() == static_cast<size_t>(K * K) + 1 && f[0] == "fst") {
            // The K x K values stand on one line after the keyword, so K = 3 means 10 fields. The
            // count was tested above, which rules out a short matrix.
            for (size_t x = 1; x < f.size(); x++) {
                if (!number_of(f[x], &v)) return *why = "a damaged fst line", false;
                k->fst.push_back(v);
            }
        } else if (f.size() == 3 && f[0] == "file") {
            listed.push_back({f[1], f[2]});
        } else {
            // An unrecognised line, or a known keyword with the wrong number of fields, rejects
            // the record as a whole instead of being skipped.
            return *why = "an unknown line", false;
        }
    }
    if (k->runs.empty() || !has_best || k->best >= k->runs.size()) return *why = "no runs recorded", false;
    const std::string difference = identity_difference(there, identity);
    if (!difference.empty()) return *why = "another input or settings (" + difference + ")", false;
    // Its files must still be the ones it describes: a later run of that K
    // (a single fit, other settings) may have replaced them.
    for (const auto &[name, digest] : listed) {
        std::string now;
        if (!file_digest(folder + name, &now)) return *why = folder + name + " is missing", false;
        if (now != digest) return *why = folder + name + " changed since", false;
        files->push_back(folder + name);
    }
    // Matches by bare name, as the record stores it. A file found here has already passed the
    // digest check above.
    auto is_listed = [&](const std::string &path) {
        for (const auto &entry : listed)
            if (entry.first == name_of(path)) return true;
        return false;
    };
    const std::string kbase = prefix + "." + std::to_string(K);
    const size_t k_cols = static_cast<size_t>(K);
    for (size_t r = 0; r < k->runs.size(); r++) {
        // A single run has PREFIX.K.Q; several have PREFIX.K.r1.Q, PREFIX.K.r2.Q and so on,
        // numbered by position in the record and not by the rep field.
        const std::string q_path = k->runs.size() > 1 ? kbase + ".r" + std::to_string(r + 1) + ".Q" : kbase + ".Q";
        AncestryMatrix q(I, k_cols);
        if (!is_listed(q_path) || !read_matrix(q_path, I, k_cols, &q.values).ok())
            return *why = q_path + " is not the Q it records", false;
        k->q_runs.push_back(std::move(q));
    }
    // Recomputed rather than stored, so that the modes follow the threshold of the present
    // analysis.
    k->alignment = align_repeats(k->q_runs, k->best, mode_threshold);
    // Standard errors and correlations are optional: when the record does not list them, their
    // vectors stay empty and the record is still accepted.
    if (is_listed(kbase + ".Q_se") && !read_matrix(kbase + ".Q_se", I, k_cols, &k->q_se).ok())
        return *why = kbase + ".Q_se does not match", false;
    if (is_listed(kbase + ".corres") && !read_corres(kbase + ".corres", I, &k->corres))
        return *why = kbase + ".corres does not match", false;
    return true;
}

}  // namespace

std::string result_path(const std::string &prefix, int K) { return prefix + "." + std::to_string(K) + ".result"; }

Status result_text(const AnalysisOfK &k, const RunIdentity &identity, const std::vector<std::string> &files,
                   std::string *text)
{
    // The heading and the K line come first; parse_result insists on the heading but takes the
    // other lines in any order, apart from the order among runs, which best and the Q names depend
    // on.
    std::string t = std::string(kHeading) + "\nK\t" + std::to_string(k.K) + "\n";
    for (const RunFact &f : identity.facts) t += "fact\t" + std::string(f.digest ? "1" : "0") + "\t" + f.name + "\t" + f.value + "\n";
    for (const AnalysisRun &r : k.runs)
        t += "run\t" + std::to_string(r.rep) + "\t" + std::to_string(r.seed) + "\t" + exact_text(r.loglik) + "\t" +
             std::to_string(r.iterations) + "\t" + exact_text(r.seconds) + "\t" + (r.converged ? "yes" : "no") + "\n";
    t += "best\t" + std::to_string(k.best) + "\n";
    if (k.has_cv) t += "cv\t" + exact_text(k.cv_error) + "\n";
    if (!k.fst.empty()) {
        t += "fst";
        for (double v : k.fst) t += "\t" + exact_text(v);
        t += "\n";
    }
    for (const std::string &path : files) {
        std::string digest;
        // The digest is taken from the file on disk, so the files must be complete before this
        // call. On failure *text is left as it was.
        if (!file_digest(path, &digest)) return Status::error(StatusCode::io_error, path + ": cannot read it back");
        // The name goes in without its folder; the reader looks for it in the folder of the
        // prefix.
        t += "file\t" + name_of(path) + "\t" + digest + "\n";
    }
    *text = t;
    return Status();
}

EarlierResults read_earlier_results(const std::string &prefix, const RunIdentity &identity,
                                    const std::vector<int> &skip, size_t individuals, double mode_threshold)
{
    EarlierResults out;
    const std::string folder = folder_of(prefix), base = name_of(prefix);
    std::vector<int> found;
    // A prefix without a slash means the current directory. A folder that cannot be opened gives
    // an empty result without a note.
    if (DIR *dir = opendir(folder.empty() ? "." : folder.c_str())) {
        while (const dirent *e = readdir(dir)) {
            const std::string name = e->d_name;
            const std::string head = base + ".", tail = ".result";
            // The strict length test leaves at least one character between head and tail, so
            // digits[0] below exists and the two parts cannot overlap. With prefix "out",
            // "out.5.result" has 12 characters against 4 + 7 and leaves "5".
            if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
                name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
                continue;
            const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
            // At most four digits keeps atoi in range, and refusing a leading zero means that
            // result_path rebuilds the very name found here. A name such as "out.2.5.result"
            // belongs to the prefix "out.2" and is passed over for "out".
            if (digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0')
                continue;
            const int K = std::atoi(digits.c_str());
            if (std::find(skip.begin(), skip.end(), K) == skip.end()) found.push_back(K);
        }
        closedir(dir);
    }
    // readdir gives names in no set order; sorting puts the results by increasing K.
    std::sort(found.begin(), found.end());
    for (int K : found) {
        const std::string path = result_path(prefix, K);
        AnalysisOfK k;
        std::vector<std::string> files;
        std::string why;
        // The files are appended only on success, so those gathered from a rejected record are
        // dropped with the local vector.
        if (parse_result(prefix, K, individuals, mode_threshold, identity, &k, &files, &why)) {
            out.per_k.push_back(std::move(k));
            out.files.insert(out.files.end(), files.begin(), files.end());
        } else {
            out.notes.push_back(path + ": " + why + "; K=" + std::to_string(K) + " is not in the summary");
        }
    }
    return out;
}

}  // namespace tarnix
