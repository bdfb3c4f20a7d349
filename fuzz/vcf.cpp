// VCF input through htslib: the input is the file (plain text; htslib also
// recognises BGZF and BCF by their magic bytes, which the corpus seeds).
#include <cstdint>
#include <string>

#include "genotype_input.h"
#include "scratch_file.h"
#include "store_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string &path = scratch_file("in.vcf", data, size);
    tarnix::GenotypeStore store;
    tarnix::ReadReport report;
    const tarnix::Status st = tarnix::read_genotypes({tarnix::InputFormat::vcf, path}, &store, &report);
    check_read(st, store);
    return 0;
}
