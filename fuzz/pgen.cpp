// PLINK 2 input: the .psam text, a zero byte, the .pvar text, a zero byte,
// then the .pgen bytes, written as PREFIX.psam/.pvar/.pgen and read
// through the dispatcher the command line uses, with one decoding thread
// beside the reading one so that the spans' seams are reached too.
#include <cstdint>
#include <string>

#include "genotype_input.h"
#include "scratch_file.h"
#include "store_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const names[3] = {"psam", "pvar", "pgen"};
    const std::string prefix = scratch_file_set(data, size, names);
    if (prefix.empty()) return 0;
    tarnix::GenotypeStore store;
    tarnix::ReadReport report;
    tarnix::InputSpec input{tarnix::InputFormat::pgen, prefix};
    input.threads = 1;
    const tarnix::Status st = tarnix::read_genotypes(input, &store, &report);
    check_read(st, store);
    return 0;
}
