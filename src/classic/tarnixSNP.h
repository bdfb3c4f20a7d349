// The main module: the driver and its phases, the genotype and individual
// file readers, the allele check, the starting values, the EM step and the
// Q files.
#ifndef TARNIX_TARNIXSNP_H
#define TARNIX_TARNIXSNP_H

#include <cstdint>
#include <gsl/gsl_rng.h>

#include "genotype.h"
#include "smartassert.h"

// The whole program: argument vector in, exit status out (or exits itself).
int tarnix_main(int argc, char **argv);

// ---- genotype input and checks -------------------------------------------

// Reads the PED file `fn`, which must hold exactly I lines of six leading
// fields and M genotypes. On success fills ids[0..I-1] with the ID strings
// ("FID IID ", each in one block that ids[0] addresses when I > 0) and
// returns the genotype matrix. On a dimension mismatch prints which
// dimension disagrees, releases everything it made, sets *mismatch = 1 and
// returns null. Any other malformed input is a stop.
genomat loadaffy_flat(const char *fn, char **ids, int64_t I, int64_t M, int32_t *mismatch);

// Releases the genotype block and the row index vector (not the IDs).
void freeaffy_flat(genomat ix);

// Releases the ID block that loadaffy_flat filled ids[] from.
void freeids(char **ids, int64_t I);

// Estimates the numbers of markers and individuals of the PED file `fn`,
// prints them with advice, and stores them in *M and *I.
void CountMatParam(const char *fn, int64_t *M, int64_t *I);

// Reads the individual file `fn` (one line per individual, in genotype-file
// order: the two ID fields and an optional label 0..K) into pure[0..I-1]:
// -1 = estimated, 0..K-1 = belongs wholly to that population. Stops on any
// line that does not match.
void LoadIndiInfo(const char *fn, int32_t *pure, char **ids, int32_t K, int64_t I);

// Fills the non-missing allele counts per individual (I entries) and per
// marker (M entries). Returns only when every individual has at least
// min(M, 10) and every marker at least min(I, 10); otherwise lists every
// problem and exits with 255.
void countAlleles(genomat G, int32_t *indcount, int32_t *markcount, int64_t I, int64_t M);

// Prints one problem line of countAlleles (with the heading before the
// first) and raises *counter.
void badstart(const char *kind, int32_t index, int32_t *counter, int32_t count, int32_t required);

// ---- estimation ------------------------------------------------------------

// Sets every column of Q: a Dirichlet(alpha) draw (one gsl_ran_dirichlet
// call) for each individual with pure < 0, in ascending order; an indicator
// column for the others. Sets total[0..I-1] to 0.0.
void initQ(const double *alpha, double *draw, double **Q, const int32_t *pure, int64_t I, int32_t K,
           double *total, gsl_rng *r);

// P[k][m] = (4 + sum_i Q[k][i] * copies of "2") / (8 + sum_i Q[k][i] *
// non-missing alleles); adds each individual's non-missing alleles to
// total[i]. num and den are K-long scratch.
void initP(genomat G, double **Q, double **P, double *num, double *den, int64_t I, int64_t M, int32_t K,
           double *total);

// As initP, without touching any allele total.
void initP2(genomat G, double **Q, double **P, double *num, double *den, int64_t I, int64_t M, int32_t K);

// dst[k][i] = src[k][i] for every entry of a K x I matrix.
void copyQ(double **dst, double **src, int64_t I, int32_t K);

// One EM iteration (t counted from 0): reads Qold and P, writes Qnew and
// overwrites P, fixes estimated individuals whose proportion exceeds
// 0.999999, and returns the log-likelihood of Qold and the P it received.
// A, B, W are K-long scratch. Qnew and Qold must differ.
double EMstep(int32_t K, genomat G, const double *total, double **P, double **Qnew, double **Qold,
              double *A, double *B, double *W, int32_t t, int64_t M, int64_t I, int32_t *pure);

// Whether random start number `start` (counted from 1) with residual `r`
// replaces the best start so far, of residual `best`: the first always
// does, later ones only when strictly smaller (so ties and NaN never do).
bool better_start(int32_t start, double best, double r);

// The initialisation phase: seeds a generator (from *seed when seed is not
// null, else from the clock) and prints "seed = %lu\n"; makes ten random
// starts, keeps the one of smallest residual, recomputes P from it, refines
// the pair in the long run and writes "cP.txt" when printP > 0. Leaves the
// starting P in P and the starting Q in Q; Q2 is overwritten. Fills total.
void initialize_params(genomat G, const int32_t *pure, double **P, double **Q, double **Q2, double *total,
                       double *num, double *den, const int32_t *indcount, const int32_t *markcount, int32_t K,
                       int64_t M, int64_t I, int32_t printP, const unsigned long *seed);

// ---- result files ----------------------------------------------------------

// Announces and writes a Q file: "Q<K><index %04d>.txt" for index >= 0, the
// final result file named after `genofn` for index < 0.
void dumpq(int32_t K, char **ids, const char *genofn, int32_t index, double **Q, int64_t I);

// Writes Q to `fn`, one line per individual: ID string, ": ", K values "%g ".
void dumpqto(int32_t K, char **ids, const char *fn, double **Q, int64_t I);

#endif
