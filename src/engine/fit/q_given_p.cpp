#include "q_given_p.h"

#include <algorithm>
#include <cmath>

#include "fit_options.h"    // kMaxK
#include "newton_kernel.h"  // tri_size
#include "newton_step.h"

namespace tarnix {

QGivenP::QGivenP(FitPasses &pass, double eps, const std::vector<int> &fixed)
    : pass_(pass), eps_(eps), fixed_(fixed), K_(static_cast<size_t>(pass.K())), I_(pass.n_individuals()),
      ip_(pass.i_pad()), step_(K_ * ip_, 0.0), trial_(K_ * ip_, 0.0), em_q_(K_ * ip_, 0.0), moving_(I_, 0)
{
}

double QGivenP::slope(size_t i, bool newton_terms) const
{
    double s = 0.0;
    for (size_t k = 0; k < K_; k++)
        s += (newton_terms ? pass_.newton().q_gradient(k, i) : pass_.em().numerator(k, i)) * step_[k * ip_ + i];
    return s;
}

Status QGivenP::measure(const double *Q, const double *P, double *loglik, size_t *rows_moving)
{
    NewtonUpdate &nt = pass_.newton();
    TARNIX_RETURN_IF_ERROR(nt.q_terms(Q, P, loglik));
    size_t n = 0;
    for (size_t i = 0; i < I_; i++) {
        moving_[i] = 0;
        for (size_t k = 0; k < K_; k++) step_[k * ip_ + i] = 0.0;
        if (pass_.classes().keeps_row(i, fixed_)) continue;
        double q[kMaxK], g[kMaxK], h[kMaxK * (kMaxK + 1) / 2], out[kMaxK];
        for (size_t k = 0; k < K_; k++) q[k] = Q[k * ip_ + i], g[k] = nt.q_gradient(k, i);
        nt.q_hessian_row(i, h);
        if (!newton_simplex_step(pass_.K(), q, g, h, eps_, out)) continue;
        double largest = 0.0, gain = 0.0;
        for (size_t k = 0; k < K_; k++) {
            const double d = out[k] - q[k];
            largest = std::max(largest, std::fabs(d));
            gain += g[k] * d;
        }
        if (!(largest > kStepTolerance && gain > kNegligibleGain)) continue;
        for (size_t k = 0; k < K_; k++) step_[k * ip_ + i] = out[k] - q[k];
        moving_[i] = 1;
        n++;
    }
    *rows_moving = n;
    return Status();
}

Status QGivenP::advance(double *Q, const double *P)
{
    // Along a row's step the log-likelihood is concave in the step length
    // t, so wherever its slope is still non-negative it has not fallen
    // below the start: the row takes the longest such t found. lo/hi
    // bracket the slope's zero; slope_lo/slope_hi are the slopes there.
    std::vector<double> lo(I_, 0.0), hi(I_, 1.0), slope_lo(I_, 0.0), slope_hi(I_, 0.0), t(I_, 1.0);
    std::vector<char> pending(I_, 0);
    for (size_t i = 0; i < I_; i++)
        if (moving_[i]) {
            slope_lo[i] = slope(i, true);  // measure()'s terms are still the last pass
            pending[i] = 1;
        }
    // Pass 0 tries the whole step; the next few refine the bracket by regula
    // falsi, kept off its ends so that it shrinks; after them a row only
    // searches on (by halving) while it has found no point at all.
    for (int pass = 0;; pass++) {
        bool any = false;
        for (size_t i = 0; i < I_; i++) {
            if (pending[i] && pass > 0) {
                const bool refine = pass <= kSearchPasses;
                pending[i] = refine || lo[i] == 0.0;
                if (pending[i]) {
                    const double w = hi[i] - lo[i];
                    double x = refine ? lo[i] + w * slope_lo[i] / (slope_lo[i] - slope_hi[i]) : lo[i] + 0.5 * w;
                    if (!std::isfinite(x)) x = lo[i] + 0.5 * w;
                    t[i] = std::min(std::max(x, lo[i] + 0.05 * w), hi[i] - 0.05 * w);
                }
            }
            any = any || pending[i];
            for (size_t k = 0; k < K_; k++) {
                const size_t x = k * ip_ + i;
                trial_[x] = pending[i] ? Q[x] + t[i] * step_[x] : Q[x];
            }
        }
        if (!any || pass > kMaxSearchPasses) break;
        for (size_t i = I_; i < ip_; i++)
            for (size_t k = 0; k < K_; k++) trial_[k * ip_ + i] = Q[k * ip_ + i];
        // A trial needs the gradient only, which the EM pass gives at a
        // fraction of the Newton pass's cost (no K x K terms).
        TARNIX_RETURN_IF_ERROR(pass_.step(trial_.data(), P, em_q_.data(), nullptr, false, fixed_, nullptr));
        for (size_t i = 0; i < I_; i++) {
            if (!pending[i]) continue;
            const double s = slope(i, false);
            if (s >= 0.0) {
                lo[i] = t[i], slope_lo[i] = s;
                if (pass == 0) pending[i] = 0;  // the whole step
            } else {
                hi[i] = t[i], slope_hi[i] = s;
            }
        }
    }
    for (size_t i = 0; i < I_; i++) {
        if (!moving_[i] || lo[i] == 0.0) continue;
        double s = 0.0;
        for (size_t k = 0; k < K_; k++) {
            const size_t x = k * ip_ + i;
            Q[x] = std::min(std::max(Q[x] + lo[i] * step_[x], eps_), 1.0 - eps_);
            s += Q[x];
        }
        for (size_t k = 0; k < K_; k++) Q[k * ip_ + i] /= s;
    }
    return Status();
}

}  // namespace tarnix
