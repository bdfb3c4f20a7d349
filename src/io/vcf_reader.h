// VCF and BCF input (plain or bgzipped) through htslib: the GT field of the
// biallelic sites.
#ifndef TARNIX_VCF_READER_H
#define TARNIX_VCF_READER_H

#include <string>

#include "genotype_input.h"
#include "genotype_store.h"
#include "status.h"

namespace tarnix {

// Reads `path` into *store (left empty on error). Allele conventions, as
// plink2 and `plink1.9 --vcf --keep-allele-order` import a VCF: allele1 (A1)
// is ALT, allele2 (A2) is REF; a site without ALT ('.') gets allele1 "0".
// Individuals: FID = IID = the sample name, other .fam fields at their
// defaults. Markers: CHROM, ID as written ('.' included), cM 0, POS.
// Sites with more than one ALT or a symbolic ALT (<...>, breakends, '*')
// are skipped and counted in one note of *report. A haploid call counts as
// homozygous; '.', './.' and half-missing calls ('./1') are missing.
// Errors name the file and the record (contig and position). `threads`
// worker threads (0: none) decompress BGZF blocks ahead of the reading
// thread; the result is the same for any count.
Status read_vcf(const std::string &path, int threads, GenotypeStore *store, ReadReport *report);

}  // namespace tarnix

#endif
