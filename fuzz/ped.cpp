// The PED genotype reader as the driver calls it: the file must hold I
// lines of M genotypes; on a dimension mismatch the dimension count runs.
// The first input byte chooses I (0 to 7), the second M (1 to 32); the rest
// is the file. Stops (exit status 2, or 255 for a missing file) are
// expected outcomes; any other exit status, a crash or a sanitizer report
// is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exit_trap.h"
#include "scratch_file.h"
#include "tarnixSNP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const int64_t I = data[0] % 8, M = 1 + data[1] % 32;
    const std::string &fn = scratch_file("ped", data + 2, size - 2);
    std::vector<char *> ids(static_cast<size_t>(I > 0 ? I : 1), nullptr);
    const int status = call_trapped([&] {
        int32_t mismatch = 0;
        genomat G = loadaffy_flat(fn.c_str(), ids.data(), I, M, &mismatch);
        if (mismatch == 1) {
            if (G != nullptr) abort();  // a mismatch returns nothing
            int64_t fileM = M, fileI = I;
            CountMatParam(fn.c_str(), &fileM, &fileI);
            return;
        }
        if (G == nullptr) abort();  // success returns the matrix
        // Each individual is one physical line: a line read as two (or a
        // tail skipped) would pass the count check by accident.
        int64_t lines = 0;
        for (size_t b = 2; b < size; ++b) lines += data[b] == '\n' || (b + 1 == size && data[b] != '\n');
        if (lines != I) abort();
        // Every code is one of the six the estimation knows.
        for (int64_t i = 0; i < I; ++i)
            for (int64_t m = 0; m < M; ++m) {
                const int c = G[i][m];
                if (!(c <= 4 || c == 9)) abort();
            }
        freeids(ids.data(), I);
        freeaffy_flat(G);
    });
    if (status != -1 && status != 2) abort();  // stops have status 2
    return 0;
}
