/*
 * Parses the .fam and .bim text that goes with a .bed into vectors of Individual and Marker
 * records. Both readers load the whole file, walk it line by line, split each non-blank line into
 * views and copy those into a record. Records gather in a local vector that is moved to the caller
 * only at the end, so a failure part way leaves the caller's vector empty, as cleared on entry.
 */
#include "bim_fam.h"

#include <string_view>

#include "text_fields.h"

namespace tarnix {

namespace {

// Shared start of the field-count error, to which each reader appends its own list of expected
// fields. A line of five gives "expected 6 fields, found 5".
std::string field_count_message(size_t found)
{
    return "expected 6 fields, found " + std::to_string(found);
}

}  // namespace

Status read_fam(const std::string &path, std::vector<Individual> *individuals)
{
    individuals->clear();
    WholeFile file;
    TARNIX_RETURN_IF_ERROR(read_whole_file(path, &file));
    const std::string_view text = file.text();
    LineCursor cursor(text);
    std::string_view line;
    std::vector<std::string_view> f;
    std::vector<Individual> out;
    while (cursor.next(&line)) {
        if (is_blank(line)) continue;
        split_fields(line, &f);
        if (f.size() != 6) return line_error(path, cursor.line_number(), field_count_message(f.size()) + " (FID IID father mother sex phenotype)");
        // The fields are views into the text held by `file`, which is gone once the function
        // returns, so the record takes string copies.
        Individual ind;
        ind.fid = std::string(f[0]);
        ind.iid = std::string(f[1]);
        ind.father = std::string(f[2]);
        ind.mother = std::string(f[3]);
        ind.sex = std::string(f[4]);
        ind.phenotype = std::string(f[5]);
        out.push_back(std::move(ind));
    }
    if (out.empty()) return Status::error(StatusCode::invalid_input, path + ": no individual (the file has no line)");
    *individuals = std::move(out);
    return Status();
}

std::vector<Marker> marker_records_for(std::string_view text)
{
    std::vector<Marker> out;
    // Sets the capacity only: the size stays 0, so read_bim can still use out.empty() to detect a
    // file of nothing but blank lines.
    out.reserve(count_lines(text));
    return out;
}

Status read_bim(const std::string &path, std::vector<Marker> *markers)
{
    markers->clear();
    WholeFile file;
    TARNIX_RETURN_IF_ERROR(read_whole_file(path, &file));
    const std::string_view text = file.text();
    LineCursor cursor(text);
    std::string_view line;
    std::vector<std::string_view> f;
    std::vector<Marker> out = marker_records_for(text);
    while (cursor.next(&line)) {
        if (is_blank(line)) continue;
        split_fields(line, &f);
        if (f.size() != 6)
            return line_error(path, cursor.line_number(), field_count_message(f.size()) + " (chromosome name cM position allele1 allele2)");
        Marker m;
        m.chrom = std::string(f[0]);
        m.name = std::string(f[1]);
        // Only cM and the position have to parse as numbers; the other four fields stay text.
        if (!parse_double(f[2], &m.cm))
            return line_error(path, cursor.line_number(), "field 3 (cM) is not a number: '" + std::string(f[2]) + "'");
        if (!parse_int64(f[3], &m.pos))
            return line_error(path, cursor.line_number(), "field 4 (base-pair position) is not an integer: '" + std::string(f[3]) + "'");
        m.allele1 = std::string(f[4]);
        m.allele2 = std::string(f[5]);
        out.push_back(std::move(m));
    }
    if (out.empty()) return Status::error(StatusCode::invalid_input, path + ": no marker (the file has no line)");
    *markers = std::move(out);
    return Status();
}

}  // namespace tarnix
