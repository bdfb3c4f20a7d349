/*
 * Turns a file of population labels, one line per individual, into component numbers for a
 * supervised run, with -1 for an individual whose component is to be estimated. The form of the
 * path picks the parser: FILE.ind:POP,POP fixes the listed populations, a path ending in .ind
 * fixes every population it names, and the rest is read as one label a line. Both parsers feed one
 * label table in file order, so an entry's position is the individual's. The result is handed over
 * after the last check, so a failed read leaves it empty.
 */
#include "pop_file.h"

#include "text_fields.h"

namespace tarnix {

// Numbers labels by first appearance and appends one entry per call, even for "-" or an empty
// label, which get -1 and no name. Adding B, A, -, B gives components 0, 1, -1, 0 and the names B,
// A.
int PopLabels::add(std::string_view label)
{
    int c = -1;
    if (label != "-" && !label.empty()) {
        auto it = index_.find(label);
        if (it == index_.end()) {
            // The number is the size of names before the label is appended, so it is also the
            // label's position there; the two must grow together.
            it = index_.emplace(std::string(label), static_cast<int>(pa_.names.size())).first;
            pa_.names.emplace_back(label);
        }
        c = it->second;
    }
    pa_.component.push_back(c);
    return c;
}

namespace {

bool ends_with(const std::string &s, const std::string &end)
{
    // The size test must come first: for a shorter string the subtraction would wrap and compare()
    // would throw.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The .ind's population column as the .pop's lines: every population
// fixed, or, with `listed`, those listed (components in the list's
// order) and everyone else estimated.
Status read_ind_populations(const std::string &path, const std::vector<std::string> *listed, size_t n_individuals,
                            const std::string &value, PopAssignment *out)
{
    WholeFile file;
    TARNIX_RETURN_IF_ERROR(read_whole_file(path, &file));
    LineCursor cur(file.text());
    std::string_view line;
    std::vector<std::string_view> fields;
    PopLabels labels;
    // Adding the list first gives its names components 0, 1, ... whatever order the file has them
    // in, but also leaves one entry per name ahead of the individuals, erased at the end. With B,A
    // listed and lines A, C, B, the entries 0, 1, 1, -1, 0 become 1, -1, 0.
    if (listed != nullptr)
        for (const std::string &name : *listed) labels.add(name);
    const size_t skip = listed != nullptr ? listed->size() : 0;
    std::vector<bool> used(skip, false);
    // Lines are counted apart from the table, whose entries include the listed names.
    size_t n = 0;
    while (cur.next(&line)) {
        if (is_blank(line)) continue;
        const std::string where = path + ", line " + std::to_string(cur.line_number()) + ": ";
        if (n == n_individuals)
            return Status::error(StatusCode::invalid_input, where + "more lines than the " +
                                                                std::to_string(n_individuals) + " individuals");
        split_fields(line, &fields);
        if (fields.size() != 3)
            return Status::error(StatusCode::invalid_input, where + "expected 3 fields (ID sex population), found " +
                                                                std::to_string(fields.size()));
        n++;
        if (listed == nullptr) {
            labels.add(fields[2]);
            continue;
        }
        int c = -1;
        // The caller has refused duplicates, so at most one name matches and the loop needs no
        // break.
        for (size_t k = 0; k < skip; k++)
            if (fields[2] == (*listed)[k]) c = static_cast<int>(k), used[k] = true;
        labels.add(c < 0 ? std::string_view("-") : std::string_view((*listed)[static_cast<size_t>(c)]));
    }
    if (n != n_individuals)
        return Status::error(StatusCode::invalid_input, path + ": expected " + std::to_string(n_individuals) +
                                                            " lines (one per individual), found " + std::to_string(n));
    for (size_t k = 0; k < skip; k++)
        if (!used[k])
            return Status::error(StatusCode::invalid_input, "--supervised " + value + ": population '" +
                                                                (*listed)[k] + "' is in no line of " + path);
    *out = labels.take();
    // The list's own entries were added first to number the components.
    out->component.erase(out->component.begin(), out->component.begin() + static_cast<std::ptrdiff_t>(skip));
    return Status();
}

}  // namespace

Status read_pop_file(const std::string &path, size_t n_individuals, PopAssignment *out)
{
    *out = PopAssignment();
    const size_t colon = path.rfind(':');
    if (colon != std::string::npos && ends_with(path.substr(0, colon), ".ind")) {
        std::vector<std::string> listed;
        const std::string list = path.substr(colon + 1);
        // With <=, a trailing comma or an empty list still yields a last, empty name, which is
        // refused below; < would let "A," pass as "A".
        for (size_t at = 0; at <= list.size();) {
            size_t comma = list.find(',', at);
            if (comma == std::string::npos) comma = list.size();
            const std::string name = list.substr(at, comma - at);
            if (name.empty() || name == "-")
                return Status::error(StatusCode::usage, "--supervised " + path +
                                                            ": expected FILE.ind:POP,POP,... (population names "
                                                            "separated by commas)");
            for (const std::string &seen : listed)
                if (seen == name)
                    return Status::error(StatusCode::usage,
                                         "--supervised " + path + ": population '" + name + "' is listed twice");
            listed.push_back(name);
            at = comma + 1;
        }
        return read_ind_populations(path.substr(0, colon), &listed, n_individuals, path, out);
    }
    if (ends_with(path, ".ind")) return read_ind_populations(path, nullptr, n_individuals, path, out);
    WholeFile file;
    TARNIX_RETURN_IF_ERROR(read_whole_file(path, &file));
    const std::string_view text = file.text();
    LineCursor cur(text);
    std::string_view line;
    std::vector<std::string_view> fields;
    PopLabels labels;
    while (cur.next(&line)) {
        const std::string where = path + ", line " + std::to_string(cur.line_number()) + ": ";
        // Nothing was added ahead here, so the entry count is the number of individuals read.
        // Blank lines are not skipped as in a .ind, but go on to the field count.
        if (labels.assignment().component.size() == n_individuals)
            return Status::error(StatusCode::invalid_input, where + "more lines than the " +
                                                                std::to_string(n_individuals) + " individuals");
        split_fields(line, &fields);
        if (fields.size() != 1)
            return Status::error(StatusCode::invalid_input,
                                 where + "expected one population name or \"-\", found " +
                                     std::to_string(fields.size()) + " fields");
        labels.add(fields[0]);
    }
    if (labels.assignment().component.size() != n_individuals)
        return Status::error(StatusCode::invalid_input, path + ": expected " + std::to_string(n_individuals) +
                                                            " lines (one per individual), found " +
                                                            std::to_string(labels.assignment().component.size()));
    *out = labels.take();
    return Status();
}

}  // namespace tarnix
