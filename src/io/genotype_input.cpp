/*
 * Reads hard calls through the reader of the input format's table row, then checks the records'
 * text; the store is filled only when both succeed.
 */
#include "genotype_input.h"

#include "input_formats.h"
#include "record_text.h"

namespace tarnix {

Status read_genotypes(const InputSpec &input, GenotypeStore *store, ReadReport *report)
{
    *store = GenotypeStore();
    if (report != nullptr) report->notes.clear();
    const InputFormatRow &row = input_format_row(input);
    Status st = row.read_calls != nullptr
                    ? point_to_the_right_flag(input, row.read_calls(input, store, report))
                    : Status::error(StatusCode::usage, input.path + ": genotype likelihoods, not calls");
    if (st.ok())
        st = check_record_text(store->individuals, row.individual_file(input), store->markers, row.marker_file(input));
    // A reader or the text check can fail after the store was filled.
    if (!st.ok()) *store = GenotypeStore();
    return st;
}

}  // namespace tarnix
