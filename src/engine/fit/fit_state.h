// What the fit loop carries from one iteration to the next, gathered in one
// struct so that a run stopped after iteration n and restarted from this
// state takes exactly the steps the uninterrupted run takes: iteration n+1
// reads nothing else (the data and options aside). There is no random state
// to keep: random numbers are drawn only for the start values.
#ifndef TARNIX_ENGINE_FIT_STATE_H
#define TARNIX_ENGINE_FIT_STATE_H

#include <cstdint>
#include <limits>
#include <vector>

#include "status.h"

namespace tarnix {

// One point of the iteration in the fit's own layout: Q is K x i_pad
// (component-major; the padding rows hold valid proportions that the
// iteration carries along), P is the fit's markers x K.
struct FitPoint {
    std::vector<double> Q, P;
};

// Secant pairs the quasi-Newton step keeps.
constexpr int kSecantPairs = 3;

struct FitState {
    int iteration = 0;           // accelerated iterations completed
    bool have_prev = false;      // p0, p2 and prev_loglik hold an accepted point
    double prev_loglik = 0.0;    // log-likelihood of p0
    // The gain of the iteration that accepted p0 (infinity before there is
    // one): with the next gain it tells how fast the gains shrink, which the
    // stopping rule reads.
    double prev_gain = std::numeric_limits<double>::infinity();
    int64_t updates = 0;         // updates of (Q, P) so far, start refinements included
    double seconds = 0.0;        // fit time so far (wall time of the fit, summed over resumed runs)
    FitPoint cur;                // the next point to score: the quasi-Newton step from p0
    FitPoint p0;                 // the last accepted point
    FitPoint p2;                 // F(F(p0)) for the update map F: taken instead of cur when cur loses likelihood
    // The secant ring: u = F(x) - x and v = F(F(x)) - F(x) of the last
    // iterations (empty until the first step), their inner products
    // UU[a][b] = <u_a, u_b> and UV[a][b] = <u_a, v_b>, how many slots are
    // filled and the slot the next pair goes to.
    std::vector<FitPoint> U, V;
    // The step's length is sum_j |c_j| over its secant coefficients. After
    // an undone step the limit falls to a quarter of that step's length (at
    // least 1), after an accepted step that used the whole limit it doubles;
    // infinity until a step is undone. last_step: the length of the step
    // under test (0 when it was the plain update's point).
    double step_limit = std::numeric_limits<double>::infinity();
    double last_step = 0.0;
    double UU[kSecantPairs][kSecantPairs] = {}, UV[kSecantPairs][kSecantPairs] = {};
    int secants = 0, slot = 0;
};

// Receives the fit's state at the end of every iteration (after the next
// step has been computed); decides itself whether to keep it. An error
// stops the fit and is returned by it.
class CheckpointSink {
  public:
    virtual ~CheckpointSink() = default;
    virtual Status iteration_end(const FitState &state) = 0;
};

// Optional extras of a fit: where its state goes, and a state to continue
// from instead of drawing start values (its points must have the fit's
// dimensions; `seconds` is added to the fit time). The fit takes the
// resumed state's contents over (moves them), so that a state of a
// gigabyte is not held twice.
struct FitHooks {
    CheckpointSink *checkpoint = nullptr;
    FitState *resume = nullptr;
};

}  // namespace tarnix

#endif
