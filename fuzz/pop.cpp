// The .pop file of supervised runs. The first input byte sets the number of
// individuals (0 to 15); the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "pop_file.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const size_t n = data[0] % 16;
    const std::string &path = scratch_file("in.pop", data + 1, size - 1);
    tarnix::PopAssignment pop;
    const tarnix::Status st = tarnix::read_pop_file(path, n, &pop);
    if (!st.ok()) {
        if (st.message().empty()) abort();
        return 0;
    }
    // One entry per individual, each "-" or a name's index; names distinct
    // and each used.
    if (pop.component.size() != n) abort();
    std::set<std::string> names(pop.names.begin(), pop.names.end());
    if (names.size() != pop.names.size()) abort();
    std::set<int> used;
    for (int c : pop.component) {
        if (c < -1 || c >= static_cast<int>(pop.names.size())) abort();
        if (c >= 0) used.insert(c);
    }
    if (used.size() != pop.names.size()) abort();
    return 0;
}
