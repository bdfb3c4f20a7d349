#include "population_labels.h"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>

#include "file_kind.h"

namespace tarnix {

namespace {

// One kept line of the file, split both ways in advance because the layout is not known until the
// lines have been tried.
struct LabelLine {
    size_t number = 0;               // line in the file, from 1
    std::string text;                // without surrounding blanks
    std::vector<std::string> tabs;   // split on tabs, each field trimmed
    std::vector<std::string> words;  // split on runs of blanks
    // The line as `ids` ID fields and a name: split on tabs when that gives
    // exactly the fields, so that a name may hold spaces (more tab fields
    // are refused); else on blanks, the words after the IDs joined by one
    // space into the name.
    bool split(size_t ids, std::vector<std::string> *f) const
    {
        if (tabs.size() == ids + 1) {
            *f = tabs;
        } else if (tabs.size() > ids + 1) {
            return false;  // a tab-separated column too many
        } else {
            if (words.size() < ids + 1) return false;
            f->assign(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(ids));
            std::string name;
            // With ids = 2, "F1 I1 North Sea" gives F1, I1 and "North Sea"; a run of blanks inside
            // the name shrinks to one space.
            for (size_t x = ids; x < words.size(); x++) name += (x > ids ? " " : "") + words[x];
            f->push_back(name);
        }
        return !f->back().empty();
    }
};

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && blank(s[a])) a++;
    while (b > a && blank(s[b - 1])) b--;
    return s.substr(a, b - a);
}

// Empty fields are kept, so the count tells the number of columns; a line without tabs gives
// exactly one field.
std::vector<std::string> split_tabs(const std::string &line)
{
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        f.push_back(trim(line.substr(start, tab - start)));
    f.push_back(trim(line.substr(start)));
    return f;
}

std::vector<std::string> split_words(const std::string &line)
{
    std::vector<std::string> f;
    size_t x = 0;
    while (x < line.size()) {
        while (x < line.size() && blank(line[x])) x++;
        const size_t start = x;
        while (x < line.size() && !blank(line[x])) x++;
        if (x > start) f.push_back(line.substr(start, x - start));
    }
    return f;
}

// How lines name individuals: by FID and IID, by IID alone, or not at all, in which case the order
// of lines decides.
enum class Layout { fid_iid_pop, iid_pop, pop_only };

// Why an FID IID pair can miss data whose individuals have one ID each (a
// VCF's sample names): said once the pasted FID_IID names did not match
// either.
std::string single_id_hint(const std::vector<IndividualId> &individuals)
{
    if (individuals.empty() || individuals[0].fid != individuals[0].iid) return std::string();
    return " (the genotype data name each individual by one ID, as a VCF does, such as " + individuals[0].iid +
           "; a line's FID and IID match a sample named FID_IID, as plink's VCF export names them, or the IID "
           "alone in a two-column file)";
}

}  // namespace

Status read_population_labels(const std::string &path, const std::vector<IndividualId> &individuals,
                              std::vector<std::string> *populations, const std::vector<IndividualId> &filtered_out)
{
    // /dev/zero has no lines to end a getline().
    struct stat st;
    if (stat(path.c_str(), &st) == 0) TARNIX_RETURN_IF_ERROR(check_file_kind(path, st, Readable::regular_or_pipe, "labels"));
    std::ifstream in(path);
    if (!in) return Status::error(StatusCode::io_error, path + ": cannot open");
    std::vector<LabelLine> lines;
    std::string raw;
    for (size_t number = 1; std::getline(in, raw); number++) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        LabelLine l{number, trim(raw), {}, {}};
        if (l.text.empty() || l.text[0] == '#') continue;
        l.tabs = split_tabs(l.text);
        l.words = split_words(l.text);
        lines.push_back(std::move(l));
    }
    if (in.bad()) return Status::error(StatusCode::io_error, path + ": read error");
    // EIGENSOFT's .ind names its population in the third column: read as
    // 'IID POP', its ID being the IID (convertf keeps no FID).
    const bool eigensoft_ind = path.size() > 4 && path.compare(path.size() - 4, 4, ".ind") == 0;
    if (eigensoft_ind)
        for (LabelLine &l : lines) {
            const std::vector<std::string> &w = l.words;
            if (w.size() != 3 || (w[1] != "M" && w[1] != "F" && w[1] != "U"))
                return Status::error(StatusCode::invalid_input,
                                     path + ", line " + std::to_string(l.number) +
                                         ": expected an EIGENSOFT .ind line (ID sex population, the sex M, F or U)");
            l.words = l.tabs = {w[0], w[2]};
        }

    std::map<std::pair<std::string, std::string>, size_t> index;
    std::map<std::string, size_t> iid_count;
    for (size_t i = 0; i < individuals.size(); i++) {
        index[{individuals[i].fid, individuals[i].iid}] = i;
        iid_count[individuals[i].iid]++;
    }
    std::set<std::pair<std::string, std::string>> removed;
    for (const IndividualId &id : filtered_out) {
        removed.insert({id.fid, id.iid});
        iid_count[id.iid]++;
    }
    // plink's VCF export names each sample FID_IID, which a VCF reader
    // takes as FID = IID = "FID_IID"; a labels file from the same study
    // still gives FID and IID apart. Every split at an underscore is a
    // candidate, so FIDs that hold one match too; a pair two samples could
    // be is no match.
    std::map<std::pair<std::string, std::string>, size_t> pasted;
    std::set<std::pair<std::string, std::string>> pasted_removed, pasted_twice;
    auto add_pasted = [&](const IndividualId &id, size_t i, bool is_removed) {
        if (id.fid != id.iid) return;
        for (size_t u = id.iid.find('_'); u != std::string::npos; u = id.iid.find('_', u + 1)) {
            const std::pair<std::string, std::string> key{id.iid.substr(0, u), id.iid.substr(u + 1)};
            if (is_removed) {
                pasted_removed.insert(key);
            } else if (!pasted.emplace(key, i).second) {
                pasted_twice.insert(key);
            }
        }
    };
    for (size_t i = 0; i < individuals.size(); i++) add_pasted(individuals[i], i, false);
    for (const IndividualId &id : filtered_out) add_pasted(id, 0, true);
    for (const auto &key : pasted_twice) pasted.erase(key);
    auto names_pair = [&](const LabelLine &l) {
        std::vector<std::string> f;
        if (!l.split(2, &f)) return false;
        const std::pair<std::string, std::string> key{f[0], f[1]};
        return index.count(key) > 0 || removed.count(key) > 0 || pasted.count(key) > 0 || pasted_removed.count(key) > 0;
    };
    auto names_iid = [&](const LabelLine &l) {
        std::vector<std::string> f;
        if (!l.split(1, &f)) return false;
        auto it = iid_count.find(f[0]);
        return it != iid_count.end() && it->second == 1;
    };

    // The layout is read off the first two lines, so that one header line
    // (a column title such as "FID IID POP" or "population") is passed over.
    Layout layout = Layout::pop_only;
    size_t first = 0;
    for (size_t x = 0; x < std::min<size_t>(2, lines.size()); x++) {
        if (eigensoft_ind) {
            layout = Layout::iid_pop;
            break;
        }
        if (names_pair(lines[x])) layout = Layout::fid_iid_pop;
        else if (names_iid(lines[x])) layout = Layout::iid_pop;
        else continue;
        first = x;
        break;
    }
    const size_t n_input = individuals.size() + filtered_out.size();
    if (layout == Layout::pop_only) {
        // A file of "FID IID POP" lines whose IDs are all wrong is far more
        // likely than population names of exactly three words each.
        bool all_three = !lines.empty();
        for (const LabelLine &l : lines) all_three = all_three && l.words.size() == 3 && l.tabs.size() == 1;
        if (all_three)
            return Status::error(StatusCode::invalid_input, path + ", line " + std::to_string(lines[0].number) +
                                                                ": individual " + lines[0].words[0] + " " +
                                                                lines[0].words[1] + " is not in the genotype data" +
                                                                single_id_hint(individuals));
        // So is a file of "IID POP" lines whose IIDs are all wrong: two words
        // a line, the first never repeated. Two-word population names
        // ("Han Chinese") repeat their first word; if they did not, every
        // individual would be a population of its own.
        bool iid_pop = lines.size() > 1;
        std::set<std::string> first_words;
        for (const LabelLine &l : lines)
            iid_pop = iid_pop && l.words.size() == 2 && l.tabs.size() == 1 && first_words.insert(l.words[0]).second;
        if (iid_pop)
            return Status::error(StatusCode::invalid_input,
                                 path + ", line " + std::to_string(lines[0].number) + ": individual " + lines[0].words[0] +
                                     " is not in the genotype data (no line's first field is an IID of the .fam, read "
                                     "as 'IID POP')");
        first = lines.size() == n_input + 1 ? 1 : 0;
        if (lines.size() - first != n_input)
            return Status::error(StatusCode::invalid_input,
                                 path + ": " + std::to_string(lines.size()) +
                                     " lines name no individual of the data, so they are read as one population "
                                     "per individual in the order of the .fam, which needs " +
                                     std::to_string(n_input) + " lines (or one more for a header)");
        if (!filtered_out.empty())
            return Status::error(StatusCode::invalid_input,
                                 path + ": a file of population names alone follows the input's order, which a filter "
                                        "changed (" + std::to_string(filtered_out.size()) +
                                     " individuals removed); give 'FID IID POP' lines instead");
        std::vector<std::string> pops;
        for (size_t x = first; x < lines.size(); x++) pops.push_back(lines[x].text);
        *populations = std::move(pops);
        return Status();
    }

    std::vector<std::string> pops(individuals.size());
    std::vector<bool> seen(individuals.size(), false);
    std::map<std::string, size_t> by_iid;
    for (size_t i = 0; i < individuals.size(); i++) by_iid[individuals[i].iid] = i;
    const size_t id_fields = layout == Layout::fid_iid_pop ? 2 : 1;
    for (size_t x = first; x < lines.size(); x++) {
        const LabelLine &l = lines[x];
        const std::string where = path + ", line " + std::to_string(l.number) + ": ";
        std::vector<std::string> f;
        if (!l.split(id_fields, &f)) {
            const size_t found = l.tabs.size() > 1 ? l.tabs.size() : l.words.size();
            return Status::error(StatusCode::invalid_input,
                                 where + "expected " + (id_fields == 2 ? "3 fields (FID IID POP)" : "2 fields (IID POP)") +
                                     ", found " + std::to_string(found));
        }
        const std::string who = id_fields == 2 ? f[0] + " " + f[1] : f[0];
        size_t i = individuals.size();
        bool is_removed = false;
        if (id_fields == 2) {
            const auto it = index.find({f[0], f[1]});
            const auto paste = pasted.find({f[0], f[1]});
            if (it != index.end()) i = it->second;
            else if (paste != pasted.end()) i = paste->second;
            is_removed = removed.count({f[0], f[1]}) > 0 || pasted_removed.count({f[0], f[1]}) > 0;
        } else {
            auto it = by_iid.find(f[0]);
            if (it != by_iid.end()) i = it->second;
            for (const IndividualId &id : filtered_out) is_removed = is_removed || id.iid == f[0];
        }
        if (i == individuals.size() && is_removed) continue;
        if (i == individuals.size())
            return Status::error(StatusCode::invalid_input, where + "individual " + who + " is not in the genotype data" +
                                                                (id_fields == 2 ? single_id_hint(individuals) : ""));
        if (seen[i]) return Status::error(StatusCode::invalid_input, where + "individual " + who + " is listed twice");
        seen[i] = true;
        pops[i] = f.back();
    }
    for (size_t i = 0; i < individuals.size(); i++)
        if (!seen[i])
            return Status::error(StatusCode::invalid_input, path + ": individual " + individuals[i].fid + " " +
                                                                individuals[i].iid + " of the genotype data has no line");
    *populations = std::move(pops);
    return Status();
}

std::vector<std::string> populations_from_fid(const std::vector<IndividualId> &individuals)
{
    std::vector<std::string> pops;
    pops.reserve(individuals.size());
    for (const auto &id : individuals) pops.push_back(id.fid);
    return pops;
}

FidGrouping group_by_fid(const std::vector<IndividualId> &individuals)
{
    FidGrouping g;
    g.populations = populations_from_fid(individuals);
    // Distinct FIDs, counted through a set. Grouping needs an average of at least three
    // individuals per family: of 100 individuals, 33 families are grouped (99 <= 100) and 34 are
    // not (102).
    g.families = std::set<std::string>(g.populations.begin(), g.populations.end()).size();
    // Population codes give groups of many; families (trios, or FID = IID
    // from a VCF) give groups of one to three, whose names and separators
    // would bury the bars.
    g.grouped = g.families * 3 <= individuals.size();
    // Names are emptied but not removed, so the list still has one entry per individual.
    if (!g.grouped)
        for (std::string &p : g.populations) p.clear();
    return g;
}

}  // namespace tarnix
