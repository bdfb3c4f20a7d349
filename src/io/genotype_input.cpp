#include "genotype_input.h"

#include "bed_reader.h"
#include "ped_reader.h"
#include "vcf_reader.h"

namespace tarnix {

Status read_genotypes(const InputSpec &input, GenotypeStore *store, ReadReport *report)
{
    *store = GenotypeStore();
    if (report != nullptr) report->notes.clear();
    switch (input.format) {
        case InputFormat::bed: return read_bfile(input.path, store);
        case InputFormat::vcf: return read_vcf(input.path, input.threads, store, report);
        case InputFormat::ped: return read_ped(input.path, store, report);
    }
    return Status::error(StatusCode::internal, "unknown input format");
}

}  // namespace tarnix
