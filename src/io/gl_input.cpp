#include "gl_input.h"

#include "beagle_reader.h"
#include "bim_fam.h"
#include "record_text.h"
#include "vcf_reader.h"

namespace tarnix {

Status read_likelihoods(const InputSpec &input, GlStore *store, ReadReport *report)
{
    *store = GlStore();
    if (report != nullptr) report->notes.clear();
    std::vector<Individual> names;
    if (!input.fam.empty()) TARNIX_RETURN_IF_ERROR(read_fam(input.fam, &names));
    Status st = Status::error(StatusCode::usage, input.path + ": this input holds no genotype likelihoods");
    switch (input.format) {
    case InputFormat::beagle: st = read_beagle(input.path, input.fam.empty() ? nullptr : &names, store, report); break;
    case InputFormat::vcf:
        if (input.vcf_field != VcfField::gt) st = read_vcf_likelihoods(input.path, input.vcf_field, input.threads, store, report);
        break;
    default: break;
    }
    if (st.ok()) st = check_record_text(store->individuals, input.fam.empty() ? input.path : input.fam, store->markers, input.path);
    if (!st.ok()) *store = GlStore();
    return st;
}

}  // namespace tarnix
