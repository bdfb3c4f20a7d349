// PLACEHOLDER: the driver is being written; smartassert is final.
#include "tarnixSNP.h"

#include <cstdio>
#include <cstdlib>

void smartassert(bool condition, const char *message)
{
    if (condition) return;
    printf("ERROR: %s\n", message);
    exit(-1);
}

int tarnix_main(int, char **) { return 0; }
