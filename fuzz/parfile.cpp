// The parameter file: the key = value reader and every check the driver
// makes on what it read, in the driver's order, up to the memory estimate.
// None of them may exit, so no trap is needed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "runmemory.h"
#include "runsettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // fmemopen of an empty buffer fails; an empty file is read by fgets as
    // at its end at once, which the one-byte file "\n" covers too.
    if (size == 0) return 0;
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (f == nullptr) return 0;
    RunSettings s;
    s.genofn = static_cast<char *>(calloc(256, 1));
    s.popfn = static_cast<char *>(calloc(256, 1));
    uint32_t seen = 0;
    if (read_settings(f, &s, &seen) == 0 && missing_keys(seen).empty()) {
        unsigned long seed = 0;
        const bool seed_ok = (seen & SEED_KEY) == 0 || parse_seed(s.seedtext, &seed);
        if (seed_ok && check_ranges(s).empty() && check_schedule_input(s).empty()) {
            reconcile(&s);
            if (check_schedule_result(s).empty()) {
                static FILE *sink = fopen("/dev/null", "w");
                print_echo(sink, s);
                (void)run_memory_bytes(s.K, s.M, s.I, s.MaxIter);
            }
        }
    }
    fclose(f);
    free(s.genofn);
    free(s.popfn);
    free(s.seedtext);
    return 0;
}
