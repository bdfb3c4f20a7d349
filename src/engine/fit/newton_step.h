// Constrained Newton steps for one row of unknowns: the maximiser of the
// quadratic model g'd - d'Hd/2 of the log-likelihood around the row, within
// the row's constraints, found by a small active-set method (block
// principal pivoting for the box of a P row). H is the negative Hessian in
// packed upper-triangle order (k <= l), positive semi-definite for this
// likelihood; a singular H gets a small ridge.
#ifndef TARNIX_ENGINE_NEWTON_STEP_H
#define TARNIX_ENGINE_NEWTON_STEP_H

namespace tarnix {

// A P row: each of the K frequencies p in [eps, 1 - eps]. Writes the new
// row to out; returns false (out = p) when no step can be formed.
bool newton_box_step(int K, const double *p, const double *g, const double *H, double eps, double *out);

// A Q row: the K proportions q on the simplex, each at least eps. Writes the
// new row (on the simplex) to out; returns false (out = q) when no step can
// be formed.
bool newton_simplex_step(int K, const double *q, const double *g, const double *H, double eps, double *out);

}  // namespace tarnix

#endif
