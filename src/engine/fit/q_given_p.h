// Q when P is given (projection onto a reference): every Q row is then its
// own concave problem, so each row is solved to its optimum by itself, with
// a safeguard of its own. An individual projected alone gets the row it
// gets among any others, which the accelerated fit, whose extrapolation,
// safeguard and stopping rule act on all rows at once, cannot promise: a
// Newton step that overshoots one row into a corner of the simplex was
// kept or undone for the batch as a whole.
#ifndef TARNIX_ENGINE_Q_GIVEN_P_H
#define TARNIX_ENGINE_Q_GIVEN_P_H

#include <cstddef>
#include <vector>

#include "fit_passes.h"
#include "status.h"

namespace tarnix {

class QGivenP {
  public:
    // Rows of `pass` (prepared with P fixed); `fixed` as FitOptions::fixed_component.
    QGivenP(FitPasses &pass, double eps, const std::vector<int> &fixed);

    // Scores Q (K x i_pad, column k at k * i_pad) into *loglik and finds
    // each row's constrained Newton step there; *rows_moving counts the
    // rows whose step is not negligible (0: every row is at its optimum).
    // One pass.
    Status measure(const double *Q, const double *P, double *loglik, size_t *rows_moving);
    // Moves every row measure() found moving along its step, to the
    // longest step length found at which the row's directional derivative
    // is still non-negative: the row's log-likelihood is concave, so it
    // cannot fall. Must follow measure() with no pass between. Two passes
    // for most rows, more where a step overshoots.
    Status advance(double *Q, const double *P);

    // A row is at its optimum when its Newton step changes no entry by more
    // than this, or promises less log-likelihood than kNegligibleGain.
    static constexpr double kStepTolerance = 1e-10;
    static constexpr double kNegligibleGain = 1e-12;
    // Regula falsi passes for rows whose whole step overshoots, and the
    // passes a row that has found no point at all may take in all.
    static constexpr int kSearchPasses = 8;
    static constexpr int kMaxSearchPasses = 40;

  private:
    // Row i's directional derivative along its step, from the last Newton
    // pass's gradient or the last EM pass's numerators.
    double slope(size_t i, bool newton_terms) const;

    FitPasses &pass_;
    double eps_;
    const std::vector<int> &fixed_;
    size_t K_, I_, ip_;
    std::vector<double> step_, trial_, em_q_;  // K x i_pad each (em_q_: the EM pass's unused Q)
    std::vector<char> moving_;          // per row: measure() found it moving
};

}  // namespace tarnix

#endif
