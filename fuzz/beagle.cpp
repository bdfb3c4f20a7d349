// ANGSD's Beagle GL file: byte 1 modulo 8 is the count of individuals a
// --fam names (0: the header names them), the rest is the file (plain text;
// the reader also takes gzip and BGZF, which the corpus seeds).
#include <cstdint>
#include <string>
#include <vector>

#include "beagle_reader.h"
#include "gl_check.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    std::vector<tarnix::Individual> names(data[0] % 8);
    for (size_t i = 0; i < names.size(); i++) names[i].fid = names[i].iid = "n" + std::to_string(i);
    const std::string &path = scratch_file("in.beagle", data + 1, size - 1);
    tarnix::GlStore v;
    tarnix::ReadReport report;
    const tarnix::Status st = tarnix::read_beagle(path, names.empty() ? nullptr : &names, &v, &report);
    check_gl_read(st, v);
    if (st.ok() && !names.empty() && v.individuals != names) abort();
    return 0;
}
