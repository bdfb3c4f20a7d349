// One small genotype data set in every input format: written as PED/MAP
// with letter (and 1/2, and multi-letter) alleles, then converted by the
// tools users convert with. The readers' agreement and the filters are
// checked on it.
#ifndef TARNIX_GENO_FIXTURE_H
#define TARNIX_GENO_FIXTURE_H

#include <string>

#include "harness.h"

// What make_geno_fixture leaves in the directory:
//   fx.ped, fx.map      the data set (30 individuals x 50 markers, FID = IID,
//                       sex 0, phenotype -9, cM 0, chromosomes 1 and 2)
//   fxb.bed/.bim/.fam   plink1.9 --file fx --make-bed --keep-allele-order
//   fx.vcf              plink2 --bfile fxb --export vcf id-paste=iid
//   fxz.vcf.gz          the same, bgzipped by plink2
//   fx.bcf              bcftools view -Ob fx.vcf
//   fxv.bed/.bim/.fam   plink1.9 --vcf fx.vcf --keep-allele-order --double-id
// Traits the tests lean on: about 5 % missing calls, individuals 3 and 17
// and markers 20 and 21 at about 30 %; marker 7 has a single allele;
// markers 11 and 12 have exactly as many copies of each allele, the more
// "sorted" one met second.
constexpr int kFixtureIndividuals = 30, kFixtureMarkers = 50;

// Returns "" on success, else which step failed and what the tool said.
std::string make_geno_fixture(const TempDir &dir);

#endif
