// In-memory data for the kernel tests and benchmarks: genotype matrices
// built from literal codes or drawn by the simulator library (src/sim, the
// one source of random data), and index-range matrices that release
// themselves.
#ifndef TARNIX_TEST_FIXTURES_H
#define TARNIX_TEST_FIXTURES_H

#include <cstdint>
#include <vector>

#include "genotype.h"

// A genotype matrix that owns its block; G() is the row index vector.
struct GenoData {
    int64_t I = 0, M = 0;
    std::vector<geno_t> block;
    std::vector<geno_t *> rows;
    genomat G() { return rows.data(); }
};

// rows[i][m] is the code of individual i at marker m (all rows equally long).
GenoData make_geno(const std::vector<std::vector<int>> &rows);

// I x M genotypes from K populations as tarnix-sim draws them with these
// settings (its defaults otherwise: Fst 0.1, Dirichlet(1) ancestry): each
// genotype missing at rate `missing`, half-missing at rate `half`.
// Deterministic for a seed (at most 2^32 - 1).
GenoData random_geno(int64_t I, int64_t M, int32_t K, uint64_t seed, double missing = 0.0, double half = 0.0);

// The simulator's rows (two allele characters per marker) as genotype codes.
GenoData geno_from_alleles(const std::vector<std::vector<char>> &rows);

// A K x N dmatrix released on destruction; copyable by value.
struct Mat {
    int32_t rows;
    int64_t cols;
    double **m;
    Mat(int32_t r, int64_t c);
    Mat(const Mat &o);
    Mat &operator=(const Mat &o) = delete;
    ~Mat();
    double *operator[](int32_t r) const { return m[r]; }
    bool same_bits(const Mat &o) const;  // every entry identical (NaN == NaN)
};

// Fills P and Q (K x M and K x I) with a draw of the simulator's model
// parameters for that seed: P its population frequencies, each Q column
// a Dirichlet(1) point of the simplex.
void random_start(Mat &P, Mat &Q, uint64_t seed);

// Per-individual and per-marker non-missing allele counts.
std::vector<int32_t> ind_counts(GenoData &d);
std::vector<int32_t> marker_counts(GenoData &d);

#endif
