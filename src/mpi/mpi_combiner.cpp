/*
 * Carries exact sums through MpiJob as pairs of 64-bit words and tallies the traffic for a log
 * line.
 */
#include "mpi_combiner.h"

#include <cstdio>

namespace tarnix {

Status MpiCombiner::combine(ExactSum *values, size_t n)
{
    buffer_.resize(n);
    for (size_t x = 0; x < n; x++) {
        // Unsigned keeps a negative sum's bits: -1 gives lo = hi = 2^64 - 1.
        const unsigned __int128 u = static_cast<unsigned __int128>(values[x].raw());
        buffer_[x].lo = static_cast<uint64_t>(u);
        buffer_[x].hi = static_cast<uint64_t>(u >> 64);
    }
    // On failure `values` still holds the local sums and neither counter moves.
    TARNIX_RETURN_IF_ERROR(job_.sum_exact(buffer_.data(), n));
    for (size_t x = 0; x < n; x++)
        values[x].set_raw(static_cast<__int128>((static_cast<unsigned __int128>(buffer_[x].hi) << 64) | buffer_[x].lo));
    reductions_++;
    bytes_ += static_cast<long long>(n * sizeof(Exact128));
    return Status();
}

std::string MpiCombiner::exchange_line() const
{
    char line[160];
    std::snprintf(line, sizeof line, "exchanges per process: %lld reductions, %lld bytes\n", reductions_, bytes_);
    return line;
}

Status MpiCombiner::agree(const Status &local)
{
    Status st = job_.agree(local);
    // Set on every call, so a later success clears it.
    failed_together_ = !st.ok();
    return st;
}

}  // namespace tarnix
