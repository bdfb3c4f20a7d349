#include "fit_options.h"

#include <cstdio>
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
    // Measured on HapMap 3 (docs/engine-performance.md): 15-27 iterations
    // to a higher optimum than 230-360 accelerated EM iterations reach.
    o.update = FitOptions::Update::newton;
    return o;
}

std::string describe_convergence(const FitOptions &o)
{
    const char *map = o.update == FitOptions::Update::newton ? "two Newton updates of Q then P" : "two EM updates";
    char line[256];
    std::snprintf(line, sizeof line,
                  "convergence: stop when an iteration (%s and one quasi-Newton step) gains less than %g in "
                  "log-likelihood; at most %d iterations",
                  map, o.tol, o.max_iter);
    return line;
}

}  // namespace tarnix
