// Which markers each process of an MPI job holds: one contiguous range per
// rank, in rank order, with every boundary on a boundary of the engine's
// fixed marker blocks. The engine sums each block in floating point before
// the exact combination, so a block split between two processes would round
// differently from the same block on one machine.
#ifndef TARNIX_SHARD_PLAN_H
#define TARNIX_SHARD_PLAN_H

#include <cstddef>

#include "status.h"

namespace tarnix {

// Rows [first, first + count) of the marker-major matrix.
struct MarkerRange {
    size_t first = 0;
    size_t count = 0;
};

// Refuses a job that cannot give every process a marker: more processes than
// markers. The message says how many of each there are.
Status check_shardable(size_t n_markers, int n_ranks);

// The range of `rank` (0 <= rank < n_ranks) when n_markers markers in blocks
// of `block` markers (> 0; the last block may be short) are dealt out as
// whole blocks, as evenly as possible, lower ranks first. When there are
// fewer blocks than ranks the last ranks get empty ranges.
MarkerRange shard_range(size_t n_markers, size_t block, int n_ranks, int rank);

}  // namespace tarnix

#endif
