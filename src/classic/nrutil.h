// Index-range arrays: zero-filled heap vectors and matrices whose indices run
// over a closed range [low, high]. Allocation never returns failure: when
// memory cannot be had, nrerror() reports it and the process exits with 1.
#ifndef TARNIX_NRUTIL_H
#define TARNIX_NRUTIL_H

#include <cstdint>

// Prints the three-line allocation diagnostic on stderr and exits with 1.
[[noreturn]] void nrerror(const char *error_text);

// Needs nl == 0 (the only lower bound the program uses) and nh >= nl - 1.
// Guarantees a zero-filled vector indexed nl..nh (empty when nh == nl - 1).
double *dvector(int32_t nl, int32_t nh);
int32_t *ivector(int32_t nl, int32_t nh);

// Needs nrl == ncl == 0. Guarantees a table of rows nrl..nrh, each its own
// zero-filled block of columns ncl..nch, obtained in ascending row order.
double **dmatrix(int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch);

// Release what the matching allocator returned, given the same bounds.
void free_dvector(double *v, int32_t nl, int32_t nh);
void free_ivector(int32_t *v, int32_t nl, int32_t nh);
void free_dmatrix(double **m, int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch);

#endif
