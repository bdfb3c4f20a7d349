// tarnix-sim's genotype-likelihood files: reads drawn over the true genotypes,
// written as ANGSD's Beagle file and as a VCF with PL and GL fields.
#ifndef TARNIX_SIM_GL_FILES_H
#define TARNIX_SIM_GL_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "simulate.h"
#include "status.h"

// The base (0-3 for A, C, G, T) of marker m's allele "1" and allele "2":
// varied along the markers, always two distinct bases.
int allele1_base(int64_t m);
int allele2_base(int64_t m);

// The one-character name of base b (0-3): 'A', 'C', 'G', 'T'.
char base_letter(int b);

// The seed of the read generator: the reads draw from a stream of their own,
// so that the genotypes (and every other file) are those of the same command
// without --depth, and both output formats hold the same likelihoods.
unsigned long read_seed(uint64_t seed);

// Writes the likelihood files of `s` (s.gl_beagle: PREFIX.beagle.gz, s.gl_vcf:
// PREFIX.vcf.gz) for the true genotypes `copies2` (I x M, individual-major,
// copies of allele "2"). Each file is written under a temporary name, which
// is left in *temps so that the caller renames (or removes) it once every
// other file is complete. The reads come from `r`: first one mean depth per
// individual (draw_mean_depth), then for m = 0..M-1, for i = 0..I-1 the reads
// of individual i at marker m (draw_reads).
tarnix::Status write_gl_files(const SimSettings &s, const std::vector<uint8_t> &copies2, const std::string &prefix, gsl_rng *r,
                              std::vector<std::pair<std::string, std::string>> *temps);

#endif
