// Sequencing reads over a simulated genotype, and the genotype likelihoods a
// caller would compute from them: the low-coverage side of tarnix-sim.
//
// Alleles: a site's allele "1" and allele "2" (the simulator's names; P is the
// frequency of "2") sit on two distinct bases. A genotype is counted in copies
// of allele "2" (0, 1, 2); likelihood triples are ordered "1/1", "1/2", "2/2".
#ifndef TARNIX_SIM_READ_MODEL_H
#define TARNIX_SIM_READ_MODEL_H

#include <array>
#include <cstdint>

#include <gsl/gsl_rng.h>

// The bases of one site's reads, sorted by what they match.
struct ReadCounts {
    uint32_t allele1 = 0;  // reads showing allele "1"'s base
    uint32_t allele2 = 0;  // reads showing allele "2"'s base
    uint32_t other = 0;    // reads showing one of the two remaining bases

    uint32_t depth() const { return allele1 + allele2 + other; }
};

// Draws the reads of one individual at one site: a depth ~ Poisson(mean_depth)
// (one gsl_ran_poisson draw), then per read one uniform picking either copy
// of the genotype with probability 1/2 and one uniform that turns the base
// wrong when below `error`; a wrong base is one of the other three bases at
// random (one gsl_rng_uniform_int(3) draw), so it may show the other allele.
// `copies2` is the number of copies of allele "2" (0, 1 or 2).
ReadCounts draw_reads(gsl_rng *r, int copies2, double mean_depth, double error);

// Natural-log likelihoods of the genotypes "1/1", "1/2", "2/2" given the reads:
// per read ln(1 - E) for a homozygote of the read's base, ln((1 - E)/2 + E/6)
// for a heterozygote holding it, ln(E/3) for a genotype without it. Needs
// 0 < error < 1.
std::array<double, 3> read_log_likelihoods(const ReadCounts &c, double error);

// The triple scaled to sum to 1 (computed from the log values, so that no
// scale underflows). Without reads it is the flat (1/3, 1/3, 1/3).
std::array<double, 3> normalised_likelihoods(const std::array<double, 3> &ln_l);

// The genotype with the largest likelihood (0, 1, 2 copies of allele "2"),
// the first one on a tie; -1 when all three are equal (no information).
int most_likely_genotype(const std::array<double, 3> &ln_l);

// Mean depth of each individual: `depth` for all when `depth_sd` is 0, else a
// Gamma draw with mean `depth` and standard deviation `depth_sd` (shape
// depth^2/sd^2, scale sd^2/depth), one gsl_ran_gamma per individual.
double draw_mean_depth(gsl_rng *r, double depth, double depth_sd);

#endif
