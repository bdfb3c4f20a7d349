#include "fit_options.h"

#include <thread>

namespace tarnix {

FitOptions default_fit_options()
{
    FitOptions o;
    o.K = 2;
    const unsigned cores = std::thread::hardware_concurrency();
    o.threads = cores == 0 ? 1 : static_cast<int>(cores);
    o.seed = 1;
    // ADMIXTURE's rule and value: the gain of one iteration below 1e-4.
    o.tol = 1e-4;
    o.max_iter = 10000;
    // ADMIXTURE's bound (its P files show 0.999990).
    o.eps = 1e-5;
    // Large enough that converting a block's partial sums to exact form is
    // a small share of the block's work, small enough to balance two cores
    // on a few thousand markers.
    o.block_markers = 512;
    o.n_starts = 3;
    o.start_steps = 5;
    return o;
}

}  // namespace tarnix
