// The non-missing allele check: every individual and every marker must
// carry enough observed alleles for the estimation to mean anything.
#include <cstdio>
#include <cstdlib>

#include "tarnixSNP.h"

// Fills the counts row by row (the block is row-major); integer sums do not
// depend on the order. A count that would pass INT32_MAX is held there,
// still far above any threshold.
static void fill_counts(genomat G, int32_t *indcount, int32_t *markcount, int64_t I, int64_t M)
{
    for (int64_t m = 0; m < M; ++m) markcount[m] = 0;
    const bool saturate = I > INT32_MAX / 2;  // 2 x I alleles might not fit a marker's count
    for (int64_t i = 0; i < I; ++i) {
        const geno_t *row = G[i];
        int64_t sum = 0;
        if (!saturate) {
            for (int64_t m = 0; m < M; ++m) {
                int32_t a = allelect[row[m]];
                sum += a;
                markcount[m] += a;
            }
        } else {
            for (int64_t m = 0; m < M; ++m) {
                int32_t a = allelect[row[m]];
                sum += a;
                markcount[m] = markcount[m] > INT32_MAX - a ? INT32_MAX : markcount[m] + a;
            }
        }
        indcount[i] = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
    }
}

void countAlleles(genomat G, int32_t *indcount, int32_t *markcount, int64_t I, int64_t M)
{
    fill_counts(G, indcount, markcount, I, M);
    const int32_t indreq = M < 10 ? static_cast<int32_t>(M) : 10;
    const int32_t markreq = I < 10 ? static_cast<int32_t>(I) : 10;
    int32_t counter = 0;
    for (int64_t i = 0; i < I; ++i)
        if (indcount[i] < indreq) badstart("individual", static_cast<int32_t>(i), &counter, indcount[i], indreq);
    for (int64_t m = 0; m < M; ++m)
        if (markcount[m] < markreq) badstart("marker", static_cast<int32_t>(m), &counter, markcount[m], markreq);
    if (counter != 0) {
        printf("Please resolve these problems in PLINK and try again.\n");
        exit(-1);
    }
}

void badstart(const char *kind, int32_t index, int32_t *counter, int32_t count, int32_t required)
{
    if (*counter == 0) printf("The following problems have been identified with the genotype data:\n");
    ++*counter;
    printf("\t%s %d has only %d non-missing alleles (%d required)\n", kind, index, count, required);
}
