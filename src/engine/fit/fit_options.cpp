/*
 * Derives the thread limits, checks a FitOptions before it is used, and decides and describes when
 * a fit has converged. The thread default and the cap both start from usable_cpus(), and
 * check_thread_count() applies that cap for validate(). validate() returns the first failing check
 * as a usage error, so its order decides which message a caller sees when several options are bad.
 * No function here keeps state between calls.
 */
#include "fit_options.h"

#include <cstdio>

#include "q_given_p.h"
#include "usable_cpus.h"

namespace tarnix {

int FitOptions::default_threads() { return usable_cpus(); }

int FitOptions::max_threads()
{
    // The product is formed as a long and narrowed only once it is below kMaxThreads: 4 CPUs give
    // 32, 200 CPUs give 1600 and so 1024.
    const long per_cpu = static_cast<long>(kThreadsPerCpu) * usable_cpus();
    return per_cpu < kMaxThreads ? static_cast<int>(per_cpu) : kMaxThreads;
}

FitOptions default_fit_options() { return FitOptions{}; }

// Integer division rounds down: K = 7 and K = 10 both give 2, K = 11 gives 3.
int default_curvature_stride(int K) { return K <= 6 ? 1 : (K + 1) / 4; }

Status check_thread_count(int threads)
{
    if (threads < 1) return Status::error(StatusCode::usage, "threads must be at least 1");
    const int most = FitOptions::max_threads();
    if (threads <= most) return Status();
    const int cpus = usable_cpus();
    return Status::error(StatusCode::usage,
                         "threads must be at most " + std::to_string(most) + " (" + std::to_string(kThreadsPerCpu) +
                             " for each CPU this process may run on, of which it has " + std::to_string(cpus) +
                             ", and never more than " + std::to_string(kMaxThreads) + "); asked for " +
                             std::to_string(threads));
}

Status FitOptions::validate() const
{
    auto bad = [](const std::string &m) { return Status::error(StatusCode::usage, m); };
    if (K < 1 || K > kMaxK) return bad("K must be between 1 and " + std::to_string(kMaxK));
    TARNIX_RETURN_IF_ERROR(check_thread_count(threads));
    // Written as a negated comparison so that NaN, which fails every comparison, is rejected too;
    // the other floating-point checks do the same.
    if (!(tol >= 0.0)) return bad("tol must be zero or positive");
    if (max_iter < 0) return bad("max-iter must be zero or positive");
    // K entries of at least eps each can sum to 1 only if eps * K does not exceed 1.
    if (!(eps > 0.0 && eps * K < 1.0)) return bad("eps must be positive and below 1/K");
    if (block_markers < 1) return bad("the block size must be at least 1");
    if (curvature_stride < 0) return bad("the curvature stride must be zero (automatic) or positive");
    if (n_starts < 1 || start_steps < 0) return bad("at least one start is needed");
    if (sketch_starts < 1 || sketch_power_iterations < 0 || race_updates < 0 || !(race_same_hill >= 0.0))
        return bad("at least one sketch start is needed, and no race setting may be negative");
    if (pair_move_rounds < 0 || pair_move_pairs < 0 || pair_move_race_updates < 0 || !(pair_move_shared >= 0.0) ||
        !(pair_move_small_share >= 0.0))
        return bad("no pair-move setting may be negative");
    // An entry of -1, an individual to estimate, passes this test.
    for (int c : fixed_component)
        if (c >= K) return bad("a fixed population is not among the K components");
    // A marker_end of 0 means the end of the store, so there is no bound to compare with yet.
    if (marker_end != 0 && marker_begin > marker_end) return bad("the marker range lies outside the data");
    return Status();
}

bool converged_at_optimum(double gain, double prev_gain, double tol)
{
    // An infinite prev_gain, as after the first iteration, or a NaN gain never counts as
    // converged.
    if (!(gain < tol) || !(prev_gain < tol)) return false;
    // Also guarantees 0 < r < 1 below, so the division by 1 - r is sound.
    if (!(gain > 0.0) || !(gain < prev_gain)) return true;
    const double r = gain / prev_gain;
    // With tol 1e-4, gains of 9e-5 then 8.1e-5 give r = 0.9 and a rest of 7.3e-4, so the run goes
    // on; 9e-5 then 4.5e-5 give 4.5e-5 and stop it.
    return gain * r / (1.0 - r) < tol;
}

std::string describe_convergence(const FitOptions &o)
{
    const char *map = o.update == FitOptions::Update::newton ? "two Newton updates of Q then P" : "two EM updates";
    char line[384];
    if (o.fix_p) {
        std::snprintf(line, sizeof line,
                      "convergence: P given, so each individual's Q is solved by itself; stop when no row's "
                      "Newton step moves it by more than %g and an iteration gains less than %g in "
                      "log-likelihood; at most %d iterations",
                      QGivenP::kStepTolerance, o.tol, o.max_iter);
        return line;
    }
    std::snprintf(line, sizeof line,
                  "convergence: stop when two iterations in a row (each %s and one quasi-Newton step) gain "
                  "less than %g in log-likelihood and the gain still to come, extrapolated from the shrinking "
                  "of those two gains, is below %g too; at most %d iterations",
                  map, o.tol, o.tol, o.max_iter);
    return line;
}

}  // namespace tarnix
