// The dimension count: a quick estimate of M and I for a genotype file that
// disagrees with the parameter file, printed as advice. It validates nothing.
#include <cinttypes>
#include <cstdio>

#include "linereader.h"
#include "stopdiag.h"
#include "tarnixSNP.h"

static const char *const FN = "CountMatParam";

void CountMatParam(const char *fn, int64_t *M, int64_t *I)
{
    FILE *f = fopen(fn, "r");
    if (f == nullptr) stop_at(FN, "f != ((void *)0)", fn, 0, 0, "the file cannot be opened");
    *M = 0;
    printf("\nCounting the numbers of markers and individuals ...\n");

    // Every single-byte read below, the one that meets the end of the first
    // line or of the file included, widens the later buffer by one.
    int64_t size = 256;
    int64_t line = 1, col = 1;  // place of the next byte, for a diagnostic
    int c = 0;
    // Six spaces from the file's start, across line ends; at the end of a
    // file with fewer, the scan below meets the end at once and M stays 0.
    for (int32_t spaces = 0; spaces < 6;) {
        c = getc_unlocked(f);
        ++size;
        if (c == EOF) break;
        if (c == ' ') ++spaces;
        if (c == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    for (;;) {
        c = getc_unlocked(f);
        ++size;
        if (c == '\n' || c == EOF || c == 255) break;
        ++col;
        if (c != ' ') ++*M;  // tabs and carriage returns count too
    }
    *M /= 2;
    *I = 1;
    if (c == '\n') {
        ++line;
        col = 1;
    } else {
        ++col;
    }

    LineReader rd;
    if (!rd.reserve(size - 1)) stop_at(FN, "buff != ((void *)0)", fn, 0, 0, "cannot obtain the line buffer");
    rd.attach(f);
    char *piece;
    int64_t len;
    while (rd.next(&piece, &len)) {
        if (piece[0] == '\0') stop_at(FN, "len > 0", fn, line, col, "a line begins with a zero byte");
        ++*I;
        if (piece[len - 1] == '\n') {
            ++line;
            col = 1;
        } else {
            col += len;
        }
    }
    fclose(f);
    printf("It appears that the genotype data file consists of M=%" PRId64 " markers and I = %" PRId64
           " individuals. \n",
           *M, *I);
    printf("Please check that these parameters are correctly specified in the parameter file. \n"
           "For more information, please refer to the instruction.\n");
}
