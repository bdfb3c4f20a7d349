/*
 * Reads genotype likelihoods through the reader of the input format's table row, with the names of
 * a .fam when one is given, then checks the records' text.
 */
#include "gl_input.h"

#include "bim_fam.h"
#include "input_formats.h"
#include "record_text.h"

namespace tarnix {

Status read_likelihoods(const InputSpec &input, GlStore *store, ReadReport *report)
{
    *store = GlStore();
    if (report != nullptr) report->notes.clear();
    std::vector<Individual> names;
    // Read before the likelihoods, so a bad .fam ends the call with the store still empty.
    if (!input.fam.empty()) TARNIX_RETURN_IF_ERROR(read_fam(input.fam, &names));
    const InputFormatRow &row = input_format_row(input);
    Status st = row.read_likelihoods != nullptr
                    ? point_to_the_right_flag(input,
                                              row.read_likelihoods(input, input.fam.empty() ? nullptr : &names, store, report))
                    : Status::error(StatusCode::usage, input.path + ": this input holds no genotype likelihoods");
    // Names from a .fam are checked under that file's name.
    if (st.ok())
        st = check_record_text(store->individuals, input.fam.empty() ? row.individual_file(input) : input.fam,
                               store->markers, row.marker_file(input));
    if (!st.ok()) *store = GlStore();
    return st;
}

}  // namespace tarnix
