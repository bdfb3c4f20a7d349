/*
 * Matches the lines of a sex file to individuals already read. Lookup tables are built from the
 * individuals first; each line is then checked, its sex translated to a code and its individual
 * looked up. Codes wait in a side vector until every line has passed, so an error leaves all
 * individuals as they were. The last pass stores the codes and counts them for the log's line.
 */
#include "sex_file.h"

#include <map>
#include <utility>

#include "text_fields.h"

namespace tarnix {

namespace {

// The code of a sex field, or "" when it is none that plink reads.
std::string sex_code_of(std::string_view s)
{
    if (s == "1" || s == "M" || s == "m") return "1";
    if (s == "2" || s == "F" || s == "f") return "2";
    if (s == "0" || s == "-9" || s == "U" || s == "u") return "0";
    // Kept apart from "0" so that one caller can refuse an unreadable sex where the other takes it
    // as unknown.
    return std::string();
}

}  // namespace

std::string fam_sex_code(const std::string &sex)
{
    const std::string c = sex_code_of(sex);
    return c.empty() ? "0" : c;
}

Status apply_sex_file(const std::string &path, std::vector<Individual> *individuals, std::string *note)
{
    note->clear();
    WholeFile file;
    TARNIX_RETURN_IF_ERROR(read_whole_file(path, &file));
    std::map<std::pair<std::string, std::string>, size_t> by_pair;
    std::map<std::string, size_t> by_name;  // single-ID individuals
    for (size_t i = 0; i < individuals->size(); i++) {
        const Individual &x = (*individuals)[i];
        by_pair[{x.fid, x.iid}] = i;
        // Only these can be found by one name; an IID alone might belong to several families.
        if (x.fid == x.iid) by_name[x.iid] = i;
    }
    std::vector<std::string> sex(individuals->size());
    // The line that named each individual; 0 means none has, which also marks whose sex is to be
    // kept.
    std::vector<int64_t> line_of(individuals->size(), 0);
    size_t unmatched = 0;
    LineCursor lines(file.text());
    std::vector<std::string_view> f;
    std::string_view line;
    while (lines.next(&line)) {
        if (is_blank(line)) continue;
        split_fields(line, &f);
        const int64_t n = lines.line_number();
        if (f.size() != 3 && f.size() != 6)
            return line_error(path, n, "expected 3 fields (FID IID SEX) or the 6 of a .fam, found " +
                                           std::to_string(f.size()));
        // A .fam has the sex fifth, after the parents and before the phenotype.
        const std::string_view sex_field = f.size() == 3 ? f[2] : f[4];
        const std::string code = sex_code_of(sex_field);
        if (code.empty())
            return line_error(path, n, "sex '" + std::string(sex_field) +
                                           "' is none of 1 or M (male), 2 or F (female), 0, -9 or U (unknown)");
        const std::string fid(f[0]), iid(f[1]);
        // One past the last index stands for "not found".
        size_t i = individuals->size();
        auto pair = by_pair.find({fid, iid});
        auto name = by_name.find(iid);
        auto pasted = by_name.find(fid + "_" + iid);
        // The exact pair wins over the looser forms. "A B 1" means family A, individual B if there
        // is one, else the sample B, else the sample A_B.
        if (pair != by_pair.end()) i = pair->second;
        else if (name != by_name.end()) i = name->second;
        else if (pasted != by_name.end()) i = pasted->second;
        if (i == individuals->size()) {
            unmatched++;
            continue;
        }
        // Refused even when both lines give the same sex, or name the individual in different
        // forms.
        if (line_of[i] != 0)
            return line_error(path, n, "individual " + fid + " " + iid + " was given a sex on line " +
                                           std::to_string(line_of[i]) + " already");
        line_of[i] = n;
        sex[i] = code;
    }
    size_t counts[3] = {0, 0, 0}, named = 0;
    for (size_t i = 0; i < individuals->size(); i++) {
        if (line_of[i] == 0) continue;
        (*individuals)[i].sex = sex[i];
        // A stored code is "0", "1" or "2", so its digit is a valid index into counts.
        counts[sex[i][0] - '0']++;
        named++;
    }
    // Also reached when the file has no lines but blank ones.
    if (named == 0)
        return Status::error(StatusCode::invalid_input,
                             path + ": no line names an individual of the genotype data (by FID and IID, by the IID "
                                    "of a sample, or as FID_IID)");
    *note = "sexes from " + path + ": " + std::to_string(named) + " of the " + std::to_string(individuals->size()) +
            " individuals (" + std::to_string(counts[1]) + " male, " + std::to_string(counts[2]) + " female, " +
            std::to_string(counts[0]) + " unknown)" +
            (unmatched > 0 ? "; " + std::to_string(unmatched) + " lines name no individual of the data" : "");
    return Status();
}

}  // namespace tarnix
