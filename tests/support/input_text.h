// The one builder of the tests' input text: parameter files and PED
// genotype files. A layout detail changed here changes it for every test.
#ifndef TARNIX_TEST_INPUT_TEXT_H
#define TARNIX_TEST_INPUT_TEXT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Key and value pairs of a parameter file, in file order.
using ParKeys = std::vector<std::pair<std::string, std::string>>;

// A value that removes its key from param_text's file.
extern const char *const DROP_KEY;

// A parameter file, one "key = value" line per key: the nine required keys
// with the defaults MaxIter 1000, K 3, M 50, I 20, Nout 10, step 0,
// GenotypeFile geno.ped, IndividualFile NONE, printP 0; each change replaces
// the value of its key, or is appended when the key is not among them.
std::string param_text(const ParKeys &changes = {});

// What separates lines, and the two alleles of a genotype, in ped_text.
struct PedLayout {
    std::string eol = "\n";
    std::string allele_sep = " ";
};

// PED text, one line per row: "FAM<i> IND<i> 0 0 1 -9" (i from 0), then a
// space and the row's genotypes, one space between genotypes. A row holds
// two allele characters per marker ('0' missing, '1', '2'), as the
// simulator's rows do.
std::string ped_text(const std::vector<std::string> &rows, const PedLayout &layout = {});

// The simulator's data set (tarnix-sim with these settings and its
// defaults otherwise: Fst 0.1, Dirichlet(1) ancestry) as ped_text rows.
// `unadmixed` individuals per population belong wholly to it, population 1
// first.
std::vector<std::string> sim_rows(int64_t I, int64_t M, int32_t K, uint64_t seed, double fst, int64_t unadmixed,
                                  double missing, double half_missing);

#endif
