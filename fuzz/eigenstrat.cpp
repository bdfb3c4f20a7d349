// EIGENSOFT input: the .ind text, a zero byte, the .snp text, a zero byte,
// then the .geno bytes (text, or a packed GENO or TGENO file), written as
// PREFIX.ind/.snp/.geno and read through the dispatcher the command line
// uses.
#include <cstdint>
#include <cstring>
#include <string>

#include "genotype_input.h"
#include "scratch_file.h"
#include "store_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *end = data + size;
    const uint8_t *z1 = static_cast<const uint8_t *>(memchr(data, 0, size));
    if (z1 == nullptr) return 0;
    const uint8_t *z2 = static_cast<const uint8_t *>(memchr(z1 + 1, 0, static_cast<size_t>(end - z1 - 1)));
    if (z2 == nullptr) return 0;
    scratch_file("in.ind", data, static_cast<size_t>(z1 - data));
    scratch_file("in.snp", z1 + 1, static_cast<size_t>(z2 - z1 - 1));
    std::string prefix = scratch_file("in.geno", z2 + 1, static_cast<size_t>(end - z2 - 1));
    prefix.resize(prefix.size() - 5);
    tarnix::GenotypeStore store;
    tarnix::ReadReport report;
    const tarnix::Status st = tarnix::read_genotypes({tarnix::InputFormat::eigenstrat, prefix}, &store, &report);
    check_read(st, store);
    return 0;
}
