/*
 * Turns a list of population labels into component numbers and a table of names. The text is
 * walked line by line, and the length of the growing component vector gives the index of the
 * individual being read. The result is built aside and moved to *out only once the line count
 * agrees, so an error leaves *out empty.
 */
#include "pop_file.h"

#include <map>

#include "text_fields.h"

namespace tarnix {

Status read_pop_file(const std::string &path, size_t n_individuals, PopAssignment *out)
{
    *out = PopAssignment();
    WholeFile file;
    TARNIX_RETURN_IF_ERROR(read_whole_file(path, &file));
    const std::string_view text = file.text();
    LineCursor cur(text);
    std::string_view line;
    std::vector<std::string_view> fields;
    std::map<std::string, int, std::less<>> index;
    PopAssignment pa;
    while (cur.next(&line)) {
        const std::string where = path + ", line " + std::to_string(cur.line_number()) + ": ";
        // Tested before the line is split, so even a blank line after the last individual is an
        // error.
        if (pa.component.size() == n_individuals)
            return Status::error(StatusCode::invalid_input, where + "more lines than the " +
                                                                std::to_string(n_individuals) + " individuals");
        split_fields(line, &fields);
        if (fields.size() != 1)
            return Status::error(StatusCode::invalid_input,
                                 where + "expected one population name or \"-\", found " +
                                     std::to_string(fields.size()) + " fields");
        if (fields[0] == "-") {
            pa.component.push_back(-1);
            continue;
        }
        auto it = index.find(fields[0]);
        if (it == index.end()) {
            // The number is taken before names grows, so it equals the name's index there: lines
            // B, -, A, B give 0, -1, 1, 0.
            it = index.emplace(std::string(fields[0]), static_cast<int>(pa.names.size())).first;
            pa.names.emplace_back(fields[0]);
        }
        pa.component.push_back(it->second);
    }
    if (pa.component.size() != n_individuals)
        return Status::error(StatusCode::invalid_input, path + ": expected " + std::to_string(n_individuals) +
                                                            " lines (one per individual), found " +
                                                            std::to_string(pa.component.size()));
    *out = std::move(pa);
    return Status();
}

}  // namespace tarnix
