/*
 * Prints a failed check's message to stdout, which exit then flushes.
 */
#include "smartassert.h"

#include <cstdio>
#include <cstdlib>

void smartassert(bool condition, const char *message)
{
    if (condition) return;
    printf("ERROR: %s\n", message);
    exit(-1);
}
