// PLACEHOLDER until the readers land: every entry point aborts.
#include <cstdio>
#include <cstdlib>

#include "tarnixSNP.h"

// Control never comes back to the caller: exit flushes stdio and ends the process with status 70.
static void todo(const char *f) { fprintf(stderr, "%s: not implemented yet\n", f); exit(70); }

genomat loadaffy_flat(const char *, char **, int64_t, int64_t, int32_t *) { todo("loadaffy_flat"); return nullptr; }
// The argument is ignored, so even a null one ends the process.
void freeaffy_flat(genomat) { todo("freeaffy_flat"); }
void freeids(char **, int64_t) { todo("freeids"); }
void CountMatParam(const char *, int64_t *, int64_t *) { todo("CountMatParam"); }
void LoadIndiInfo(const char *, int32_t *, char **, int32_t, int64_t) { todo("LoadIndiInfo"); }
void countAlleles(genomat, int32_t *, int32_t *, int64_t, int64_t) { todo("countAlleles"); }
void badstart(const char *, int32_t, int32_t *, int32_t, int32_t) { todo("badstart"); }
