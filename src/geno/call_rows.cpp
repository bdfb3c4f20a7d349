/*
 * Copies drawn marker rows, repeats included, back to back into the caller's buffer.
 */
#include "call_rows.h"

#include <cstring>

namespace tarnix {

const uint8_t *PickedCallRows::rows(size_t m0, size_t m1, std::vector<uint8_t> *scratch) const
{
    const size_t rb = row_bytes();
    scratch->resize((m1 - m0) * rb);
    uint8_t *out = scratch->data();
    // With pick_ = {5, 2, 5}, rows(1, 3) copies source rows 2 and 5.
    for (size_t j = m0; j < m1; j++, out += rb) std::memcpy(out, source_.row(pick_[j]), rb);
    return scratch->data();
}

}  // namespace tarnix
