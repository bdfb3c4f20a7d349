// EIGENSOFT input: the .ind text, a zero byte, the .snp text, a zero byte,
// then the .geno bytes (text, or a packed GENO or TGENO file), written as
// PREFIX.ind/.snp/.geno and read through the dispatcher the command line
// uses.
#include <cstdint>
#include <string>

#include "genotype_input.h"
#include "scratch_file.h"
#include "store_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const names[3] = {"ind", "snp", "geno"};
    const std::string prefix = scratch_file_set(data, size, names);
    if (prefix.empty()) return 0;
    tarnix::GenotypeStore store;
    tarnix::ReadReport report;
    const tarnix::Status st = tarnix::read_genotypes({tarnix::InputFormat::eigenstrat, prefix}, &store, &report);
    check_read(st, store);
    return 0;
}
