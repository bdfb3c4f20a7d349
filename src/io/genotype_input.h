// Reading genotypes into the store: the input formats users keep (PLINK
// .bed/.bim/.fam, VCF/BCF, PED/MAP, EIGENSTRAT) and the filters they run before
// every admixture analysis.
#ifndef TARNIX_GENOTYPE_INPUT_H
#define TARNIX_GENOTYPE_INPUT_H

#include <cstddef>
#include <string>
#include <vector>

#include "genotype_store.h"
#include "status.h"

namespace tarnix {

// beagle: ANGSD's genotype-likelihood file (gl_input.h reads it; it holds
// no hard calls). What each format is and how it is read: its row in
// input_formats.h (pgen: a PLINK 2 file set).
enum class InputFormat { bed, vcf, ped, eigenstrat, beagle, pgen };

// The FORMAT field a VCF is read from: the GT calls, or the genotype
// likelihoods of PL (phred-scaled) or GL (log10).
enum class VcfField { gt, pl, gl };

// Where the genotypes are: a PLINK prefix (PREFIX.bed/.bim/.fam), a VCF or BCF
// file (plain or bgzipped), a PED prefix (PREFIX.ped/.map) or an EIGENSTRAT
// prefix (PREFIX.geno/.snp/.ind), a PLINK 2 prefix (PREFIX.pgen/.pvar/.psam).
struct InputSpec {
    InputFormat format = InputFormat::bed;
    std::string path;
    // Worker threads that decompress a bgzipped VCF or a BCF, or decode a
    // .pgen, beside the reading thread (0: none); the other formats ignore it.
    int threads = 0;
    // Names of a GL file's individuals (a .fam), or "" for the file's own.
    std::string fam = std::string();

    // The input's files given by name (PLINK 2's --pgen, --psam, --pvar),
    // each "" for the one its row of input_formats.h names beside `path`.
    std::string genotypes_file = std::string(), individuals_file = std::string(), markers_file = std::string();

    // What a VCF is read from (--gl); the other formats ignore it.
    VcfField vcf_field = VcfField::gt;

    // Whether the input holds genotype likelihoods rather than calls (its
    // row of input_formats.h says).
    bool likelihoods() const;
};

// What reading noticed that the user should see in the log (one line each),
// for instance the count of skipped multi-allelic VCF sites.
struct ReadReport {
    std::vector<std::string> notes;
};

// Reads the whole input into *store. On error *store is left empty and the
// status names the file, the line (or VCF contig and position) and what was
// expected.
Status read_genotypes(const InputSpec &input, GenotypeStore *store, ReadReport *report);

}  // namespace tarnix

#endif
