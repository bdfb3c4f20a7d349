// PLACEHOLDER until the estimation lands: every entry point aborts.
#include <cstdio>
#include <cstdlib>

#include "tarnixSNP.h"

// Writes the given name to stderr and ends the process with status 70 through exit, so atexit
// handlers and static destructors still run, which abort would skip. Internal linkage keeps it
// apart from the function of the same name in the input source.
static void todo(const char *f) { fprintf(stderr, "%s: not implemented yet\n", f); exit(70); }

void initQ(const double *, double *, double **, const int32_t *, int64_t, int32_t, double *, gsl_rng *) { todo("initQ"); }
void initP(genomat, double **, double **, double *, double *, int64_t, int64_t, int32_t, double *) { todo("initP"); }
void initP2(genomat, double **, double **, double *, double *, int64_t, int64_t, int32_t) { todo("initP2"); }
void copyQ(double **, double **, int64_t, int32_t) { todo("copyQ"); }
double EMstep(int32_t, genomat, const double *, double **, double **, double **, double *, double *, double *, int32_t,
              int64_t, int64_t, int32_t *) { todo("EMstep"); return 0; }
void initialize_params(genomat, const int32_t *, double **, double **, double **, double *, double *, double *,
                       const int32_t *, const int32_t *, int32_t, int64_t, int64_t, int32_t, const unsigned long *)
{
    todo("initialize_params");
}
