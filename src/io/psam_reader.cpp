/*
 * Turns the text of a .psam into individuals in one pass. Leading '#' lines are skipped except
 * that the latest is remembered; the first other line settles where each column is, from that
 * header or from its own field count. That line and the later ones are then read through the same
 * table of column positions. Records gather in a local vector handed over at the end, so a failed
 * read leaves the caller's vector empty.
 */
#include "psam_reader.h"

#include <string_view>

#include "text_fields.h"

namespace tarnix {

namespace {

// Where each known column is (-1: absent).
struct Columns {
    int fid = -1, iid = -1, pat = -1, mat = -1, sex = -1, pheno = -1;
    // The fewest fields a sample line may have; each position set above is below it.
    size_t count = 0;
};

Status header_columns(const std::string &path, int64_t n, std::string_view line, Columns *c)
{
    std::vector<std::string_view> f;
    split_fields(line, &f);
    c->count = f.size();
    for (size_t k = 0; k < f.size(); k++) {
        // The first name still carries its '#': "#IID" is looked up as "IID".
        const std::string_view name = k == 0 ? f[0].substr(1) : f[k];
        const int at = static_cast<int>(k);
        int *slot = name == "FID" ? &c->fid : name == "IID" ? &c->iid : name == "PAT" ? &c->pat
                  : name == "MAT" ? &c->mat : name == "SEX" ? &c->sex : nullptr;
        // Skipped before the unknown-name case below, which would take SID for the phenotype.
        if (name == "SID") continue;
        if (slot == nullptr) {
            // Only the first unknown name counts: "#IID SEX BMI AGE" gives pheno 2, and AGE is
            // ignored.
            if (c->pheno < 0) c->pheno = at;
            continue;
        }
        if (*slot >= 0) return line_error(path, n, "column '" + std::string(name) + "' appears twice");
        *slot = at;
    }
    if (c->iid < 0) return line_error(path, n, "the header line has no IID column");
    return Status();
}

std::string sex_code(std::string_view s)
{
    if (s == "1" || s == "M" || s == "m") return "1";
    if (s == "2" || s == "F" || s == "f") return "2";
    return "0";
}

}  // namespace

Status read_psam(const std::string &path, std::vector<Individual> *individuals)
{
    individuals->clear();
    WholeFile file;
    TARNIX_RETURN_IF_ERROR(read_whole_file(path, &file));
    LineCursor lines(file.text());
    std::string_view line, last_header;
    int64_t last_header_line = 0;
    std::vector<std::string_view> f;
    std::vector<Individual> out;
    Columns c;
    bool in_header = true;
    while (lines.next(&line)) {
        if (is_blank(line)) continue;
        const int64_t n = lines.line_number();
        // Once a sample line has been read, a line starting with '#' is a sample too.
        if (in_header && line[0] == '#') {
            last_header = line;
            last_header_line = n;
            continue;
        }
        split_fields(line, &f);
        if (in_header) {
            in_header = false;
            if (last_header_line != 0) {
                if (last_header.rfind("#FID", 0) != 0 && last_header.rfind("#IID", 0) != 0)
                    return line_error(path, last_header_line, "the last header line starts neither with #FID nor with #IID");
                TARNIX_RETURN_IF_ERROR(header_columns(path, last_header_line, last_header, &c));
            } else if (f.size() >= 5) {
                c.fid = 0, c.iid = 1, c.pat = 2, c.mat = 3, c.sex = 4;
                // The first line decides for the whole file: after one of 5 fields, a sixth field
                // on a later line is ignored.
                c.pheno = f.size() >= 6 ? 5 : -1;
                c.count = f.size() >= 6 ? 6 : 5;
            } else {
                return line_error(path, n, "no header line, and " + std::to_string(f.size()) +
                                               " fields where a headerless .psam has 5 or 6 (FID IID PAT MAT SEX [PHENO1])");
            }
        }
        // Extra fields pass. This test keeps every f[c.…] below within the line.
        if (f.size() < c.count)
            return line_error(path, n, "expected " + std::to_string(c.count) + " fields (as the header), found " + std::to_string(f.size()));
        Individual ind;
        ind.fid = c.fid >= 0 ? std::string(f[c.fid]) : "0";
        ind.iid = std::string(f[c.iid]);
        if (c.pat >= 0) ind.father = std::string(f[c.pat]);
        if (c.mat >= 0) ind.mother = std::string(f[c.mat]);
        if (c.sex >= 0) ind.sex = sex_code(f[c.sex]);
        // A missing value leaves the phenotype that a new Individual starts with.
        if (c.pheno >= 0 && f[c.pheno] != "NA" && f[c.pheno] != "nan") ind.phenotype = std::string(f[c.pheno]);
        out.push_back(std::move(ind));
    }
    if (out.empty()) return Status::error(StatusCode::invalid_input, path + ": no sample (the file has no sample line)");
    *individuals = std::move(out);
    return Status();
}

}  // namespace tarnix
