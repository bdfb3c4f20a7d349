// Which of tarnix's command lines an invocation is. Three forms share one
// program name, and each must be told apart from the arguments alone:
//   tarnix PARAMFILE                the classic mode (one argument; any
//                                   further argument is ignored, as always)
//   tarnix --bfile PREFIX --K 3 ... the fast mode's flags
//   tarnix [options] INPUT K        ADMIXTURE's command line: a genotype
//                                   file (.bed, .ped, .geno, a VCF or BCF,
//                                   a Beagle file) or a PLINK prefix whose
//                                   .bed exists, then a whole number, which
//                                   no parameter file call has
// A PLINK 2 fileset in INPUT's place (x.pgen, or a prefix whose .pgen
// exists and whose .bed does not) is a fourth case: not read yet, so the
// user gets a pointer to the conversion instead of the classic mode's
// complaint about a parameter file.
#ifndef TARNIX_APP_MODE_DISPATCH_H
#define TARNIX_APP_MODE_DISPATCH_H

#include <string>

namespace tarnix {

enum class CommandForm { classic, flags, admixture, pfile };

CommandForm command_form(int argc, char **argv);

// The position in argv of the ADMIXTURE call's input file (K follows it),
// or 0 when the call has none. A PLINK 2 input counts as one.
int admixture_input_position(int argc, char **argv);

// The flag that reads ADMIXTURE input `arg` (--bfile, --ped, --eigenstrat,
// --vcf, --beagle) and the value it takes (the prefix, or the file), by
// the same rules as admixture_input_position().
void admixture_input_flag(const std::string &arg, std::string *flag, std::string *value);

// The one line (no newline) for a PLINK 2 input `arg`: what to run to make
// the PLINK 1 fileset tarnix reads.
std::string pfile_pointer(const std::string &arg);

}  // namespace tarnix

#endif
