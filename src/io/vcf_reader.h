// VCF and BCF input (plain or bgzipped) through htslib: the GT field of the
// biallelic sites.
#ifndef TARNIX_VCF_READER_H
#define TARNIX_VCF_READER_H

#include <string>
#include <vector>

#include "genotype_input.h"
#include "genotype_store.h"
#include "gl_store.h"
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

// Reads the likelihoods of FORMAT `field` (VcfField::pl: phred-scaled, ln L =
// -PL/10 ln 10; VcfField::gl: log10, ln L = GL ln 10) of every biallelic site
// of `path` into *out (left empty on
// error); individuals, markers and skipped sites as read_vcf, triples in the
// store's order A1/A1, A1/A2, A2/A2 (A1 = ALT, A2 = REF). A sample whose
// values are all missing ('.'), or a site without the field, gives a flat
// triple; a haploid sample (two values, REF and ALT) counts as homozygous; a
// site without ALT needs one value per sample (REF/REF). Errors name the file,
// the record and the sample: a header without the field, a field of the wrong
// type, a count of values other than 3 at a biallelic site, partly missing or
// non-finite values.
Status read_vcf_likelihoods(const std::string &path, VcfField field, int threads, GlStore *out, ReadReport *report);

}  // namespace tarnix

#endif
