#include "pop_file.h"

#include "text_fields.h"

namespace tarnix {

int PopLabels::add(std::string_view label)
{
    int c = -1;
    if (label != "-" && !label.empty()) {
        auto it = index_.find(label);
        if (it == index_.end()) {
            it = index_.emplace(std::string(label), static_cast<int>(pa_.names.size())).first;
            pa_.names.emplace_back(label);
        }
        c = it->second;
    }
    pa_.component.push_back(c);
    return c;
}

Status read_pop_file(const std::string &path, size_t n_individuals, PopAssignment *out)
{
    *out = PopAssignment();
    WholeFile file;
    TARNIX_RETURN_IF_ERROR(read_whole_file(path, &file));
    const std::string_view text = file.text();
    LineCursor cur(text);
    std::string_view line;
    std::vector<std::string_view> fields;
    PopLabels labels;
    while (cur.next(&line)) {
        const std::string where = path + ", line " + std::to_string(cur.line_number()) + ": ";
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
