// PLACEHOLDER until the factorisation lands.
#include <cstdio>
#include <cstdlib>

#include "nonnegfactor.h"

void writeQ(double **, int32_t, int64_t, const char *) { fprintf(stderr, "writeQ: not implemented yet\n"); exit(70); }
