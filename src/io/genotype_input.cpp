#include "genotype_input.h"

#include "bed_reader.h"

namespace tarnix {

Status read_genotypes(const InputSpec &input, GenotypeStore *store, ReadReport *report)
{
    *store = GenotypeStore();
    if (report != nullptr) report->notes.clear();
    switch (input.format) {
        case InputFormat::bed: return read_bfile(input.path, store);
        case InputFormat::vcf:
        case InputFormat::ped: break;
    }
    return Status::error(StatusCode::internal, "this input format has no reader yet");
}

}  // namespace tarnix
