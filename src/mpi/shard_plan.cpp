#include "shard_plan.h"

#include <algorithm>
#include <string>

namespace tarnix {

Status check_shardable(size_t n_markers, int n_ranks)
{
    if (n_ranks > 0 && static_cast<size_t>(n_ranks) > n_markers)
        return Status::error(StatusCode::usage, "the job has " + std::to_string(n_ranks) + " processes but the data only " +
                                                    std::to_string(n_markers) + " markers; start it with at most " +
                                                    std::to_string(n_markers) + " processes (mpirun -np)");
    return Status();
}

MarkerRange shard_range(size_t n_markers, size_t block, int n_ranks, int rank)
{
    const size_t blocks = (n_markers + block - 1) / block;
    const size_t r = static_cast<size_t>(rank), n = static_cast<size_t>(n_ranks);
    // Rank r takes blocks [r*blocks/n, (r+1)*blocks/n): sizes differ by at
    // most one block and the ranges tile the markers in rank order.
    const size_t b0 = r * blocks / n, b1 = (r + 1) * blocks / n;
    MarkerRange range;
    range.first = std::min(n_markers, b0 * block);
    range.count = std::min(n_markers, b1 * block) - range.first;
    return range;
}

}  // namespace tarnix
