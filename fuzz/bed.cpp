// PLINK binary input: the .fam text, a zero byte, the .bim text, a zero
// byte, then the .bed bytes, written as PREFIX.fam/.bim/.bed and read
// through the dispatcher the command line uses.
#include <cstdint>
#include <string>

#include "genotype_input.h"
#include "scratch_file.h"
#include "store_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const names[3] = {"fam", "bim", "bed"};
    const std::string prefix = scratch_file_set(data, size, names);
    if (prefix.empty()) return 0;
    tarnix::GenotypeStore store;
    tarnix::ReadReport report;
    const tarnix::Status st = tarnix::read_genotypes({tarnix::InputFormat::bed, prefix}, &store, &report);
    check_read(st, store);
    return 0;
}
