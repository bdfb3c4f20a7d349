// Genotype stores drawn by the simulator (the one source of random data),
// and the PLINK files of a store, for the engine's tests and benchmarks.
#ifndef TARNIX_TEST_ENGINE_DATA_H
#define TARNIX_TEST_ENGINE_DATA_H

#include <string>
#include <vector>

#include "genotype_store.h"
#include "kernel_args.h"
#include "gl_store.h"
#include "simulate.h"

// The data set of `s` as a store: individual i is "FAM<i+1> IND<i+1>",
// marker m is "snp<m+1>" with alleles 1 (A1) and 2 (A2), so P is the
// frequency of the simulator's allele "2". *truth receives P and Q.
tarnix::GenotypeStore sim_store(const SimSettings &s, SimTruth *truth);

// GLs of the simulator's read model (read_model.h) for the genotypes of
// `g`: Poisson(depth) reads per individual and site, base error 0.01; a
// missing genotype or a site without reads is flat.
tarnix::GlStore read_model_gls(const tarnix::GenotypeStore &g, double depth, uint64_t seed);

// A point for the kernels' tests and benchmarks: Q component-major with
// rows padded to i_pad (the padding rows at 1/K, a valid proportion), P
// marker-major, every entry drawn uniformly in [0.05, 0.95] from `seed`
// (Q row by row, then P) and each Q row normalised.
void random_point(int K, size_t I, size_t i_pad, size_t M, uint64_t seed, std::vector<double> *Q,
                  std::vector<double> *P);

// random_point() with its sizes (rows padded to padded_individuals(I)),
// and the kernels' view of it. Copies are independent points.
struct RandomPoint {
    int K;
    size_t I, ip, M;
    std::vector<double> Q, P;
    RandomPoint(int K, size_t I, size_t M, uint64_t seed);
    // K, the sizes, Q and P; the rest at their defaults.
    tarnix::PointArgs args() const;
};

// Whether a and b hold the same doubles, to the last bit.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b);

// Writes PREFIX.bed, .bim and .fam of `store`.
void write_bed(const tarnix::GenotypeStore &store, const std::string &prefix);

// Writes PREFIX.bed, .bim and .fam of a simulated two-population set
// (seed 5): the data the tests of whole runs start from.
void write_two_population_bed(const std::string &prefix, int64_t individuals, int64_t markers);

// The truth as ADMIXTURE-layout matrices: Q I x K and P M x K, row-major.
std::vector<double> truth_q(const SimTruth &t);
std::vector<double> truth_p(const SimTruth &t);

// Root mean square difference between an estimated Q (I x K) and the
// truth's, after matching components by the permutation that minimises it.
double matched_q_rmse(const std::vector<double> &q, const SimTruth &t);

#endif
