// Every fixed number of the method, in one place.
#ifndef TARNIX_CONSTANTS_H
#define TARNIX_CONSTANTS_H

#include <cstdint>

constexpr int32_t NUM_STARTS = 10;              // random starts of the initialisation
constexpr double DIRICHLET_ALPHA = 10.0;        // parameter of every start's Dirichlet draw
constexpr int32_t SHORT_SWEEPS = 100;           // factorisation sweeps of one start
constexpr int32_t LONG_SWEEPS = 10000;          // sweep limit of the long refinement
constexpr int32_t CHECK_EVERY = 1000;           // sweeps between stop tests of the long run
constexpr double RESID_MIN_GAIN = -1e-5;        // long run stops once r - previous exceeds this
constexpr double P_LOW = 0.01, P_HIGH = 0.99;   // clamp of P after a factorisation half-sweep
constexpr double Q_SMOOTH = 0.01;               // mass spread over a free Q column, divided by K
constexpr double INIT_NUM = 4.0, INIT_DEN = 8.0; // pseudo-counts of the starting P
constexpr int32_t PSEUDO_ITERS = 100;           // EM iterations that start tallies at pseudo-counts
constexpr double PSEUDO_A = 0.01, PSEUDO_B = 0.02; // those pseudo-counts, times I
constexpr double FIX_THRESHOLD = 0.999999;      // a proportion above it fixes the individual
constexpr double CLAMP_LOW = 1e-6, CLAMP_HIGH = 0.999999; // labelled individuals' frequencies
constexpr int32_t CONVERGE_AFTER = 200;         // convergence is tested only beyond this iteration
constexpr double CONVERGE_TOL = 1e-4;           // mean log-likelihood gain that ends the EM loop

#endif
