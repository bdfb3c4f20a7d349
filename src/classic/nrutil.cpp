#include "nrutil.h"

#include <cstdio>
#include <cstdlib>

#include "memory_limit.h"

void nrerror(const char *error_text)
{
    fprintf(stderr, "Numerical Recipes run-time error...\n");
    fprintf(stderr, "%s\n", error_text);
    fprintf(stderr, "...now exiting to system...\n");
    exit(1);
}

// Element count of [lo, hi] in 64 bits, so that a range of 2^31 entries
// (a log-likelihood vector for MaxIter = 2^31 - 1) does not wrap. Null when
// the range is unsupported (a lower bound other than 0, or hi < lo - 1).
static bool range_count(int32_t lo, int32_t hi, size_t *count)
{
    if (lo != 0 || (int64_t)hi < (int64_t)lo - 1) return false;
    *count = (size_t)((int64_t)hi - (int64_t)lo + 1);
    return true;
}

// Whether count elements of `size` bytes (plus `extra` bytes per element
// of bookkeeping) can be had at all. Asked before calloc: with overcommit a
// huge table of small rows is granted row by row until the machine runs out,
// instead of failing at once.
static bool fits(size_t count, size_t size, size_t extra = 0)
{
    return sat_mul(count, sat_add(size, extra)) <= obtainable_memory();
}

// calloc of at least one element, so an empty range still yields a handle
// that free() accepts and that differs from the failure value.
static void *zeroed(size_t count, size_t size)
{
    return calloc(count > 0 ? count : 1, size);
}

double *dvector(int32_t nl, int32_t nh)
{
    size_t n;
    double *v = range_count(nl, nh, &n) && fits(n, sizeof(double)) ? (double *)zeroed(n, sizeof(double)) : nullptr;
    if (v == nullptr) nrerror("allocation failure in dvector()");
    return v;
}

int32_t *ivector(int32_t nl, int32_t nh)
{
    size_t n;
    int32_t *v = range_count(nl, nh, &n) && fits(n, sizeof(int32_t)) ? (int32_t *)zeroed(n, sizeof(int32_t)) : nullptr;
    if (v == nullptr) nrerror("allocation failure in ivector()");
    return v;
}

double **dmatrix(int32_t nrl, int32_t nrh, int32_t ncl, int32_t nch)
{
    size_t nrow, ncol;
    bool ok_rows = range_count(nrl, nrh, &nrow);
    double **m = ok_rows && fits(nrow, sizeof(double *)) ? (double **)zeroed(nrow, sizeof(double *)) : nullptr;
    if (m == nullptr) nrerror("allocation failure 1 in dmatrix()");
    // Every row at once, with the allocator's header per row (two words).
    bool ok_cols = range_count(ncl, nch, &ncol) && fits(nrow, sat_mul(ncol > 0 ? ncol : 1, sizeof(double)), 16);
    for (size_t r = 0; r < nrow; r++) {
        m[r] = ok_cols ? (double *)zeroed(ncol, sizeof(double)) : nullptr;
        if (m[r] == nullptr) nrerror("allocation failure 2 in dmatrix()");
    }
    return m;
}

void free_dvector(double *v, int32_t, int32_t) { free(v); }

void free_ivector(int32_t *v, int32_t, int32_t) { free(v); }

void free_dmatrix(double **m, int32_t nrl, int32_t nrh, int32_t, int32_t)
{
    for (int64_t r = nrh; r >= nrl; r--) free(m[r]);
    free(m);
}
