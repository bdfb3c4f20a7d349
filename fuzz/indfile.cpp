// The individual file, checked against the IDs of the genotype file. The
// input is two parts split at its first zero byte: each line of the first
// gives one individual's ID string as the PED reader keeps it (the text
// through the second space; a line with fewer spaces is taken whole with a
// space added), at most 16; the second part is the individual file. The
// first byte of the first part, when it is not a newline, also sets K.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exit_trap.h"
#include "scratch_file.h"
#include "tarnixSNP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *split = static_cast<const uint8_t *>(memchr(data, 0, size));
    if (split == nullptr || size < 1) return 0;
    const std::string heads(reinterpret_cast<const char *>(data), static_cast<size_t>(split - data));
    const int32_t K = 1 + (heads.empty() ? 0 : static_cast<uint8_t>(heads[0]) % 12);
    std::vector<std::string> idtext;
    for (size_t at = 0; at < heads.size() && idtext.size() < 16;) {
        size_t nl = heads.find('\n', at);
        std::string line = heads.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        size_t sp = line.find(' ');
        sp = sp == std::string::npos ? sp : line.find(' ', sp + 1);
        idtext.push_back(sp == std::string::npos ? line + " " : line.substr(0, sp + 1));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    if (idtext.empty()) return 0;
    const int64_t I = static_cast<int64_t>(idtext.size());
    std::vector<char *> ids;
    for (std::string &s : idtext) ids.push_back(&s[0]);
    const std::string &fn = scratch_file("ind", split + 1, size - static_cast<size_t>(split + 1 - data));
    std::vector<int32_t> pure(static_cast<size_t>(I), 7777);
    const int status = call_trapped([&] { LoadIndiInfo(fn.c_str(), pure.data(), ids.data(), K, I); });
    if (status == -1) {
        // Read through: every individual is estimated (-1) or labelled 0..K-1.
        for (int32_t p : pure)
            if (p < -1 || p >= K) abort();
    } else if (status != 2) {
        abort();  // only stops (status 2) may end the reader
    }
    return 0;
}
