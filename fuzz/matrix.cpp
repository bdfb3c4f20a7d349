// Q and P files read back (--init-q, --init-p). The first input byte sets
// the rows (0 to 15), the second the columns (1 to 8); the rest is the
// file. What is read must be proportions, and writing it and reading it
// again must give the same text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "matrix_files.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const size_t rows = data[0] % 16, cols = 1 + data[1] % 8;
    const std::string &path = scratch_file("in.Q", data + 2, size - 2);
    std::vector<double> m;
    const tarnix::Status st = tarnix::read_matrix(path, rows, cols, &m);
    if (!st.ok()) {
        if (st.message().empty()) abort();
        return 0;
    }
    if (m.size() != rows * cols) abort();
    for (double v : m)
        if (!(v >= 0.0 && v <= 1.0)) abort();
    const std::string text = tarnix::format_matrix(m, rows, cols);
    const std::string &again = scratch_file("again.Q", reinterpret_cast<const uint8_t *>(text.data()), text.size());
    std::vector<double> m2;
    if (!tarnix::read_matrix(again, rows, cols, &m2).ok()) abort();
    if (tarnix::format_matrix(m2, rows, cols) != text) abort();
    return 0;
}
