// Which of tarnix's command lines an invocation is. Three forms share one
// program name, and each must be told apart from the arguments alone:
//   tarnix PARAMFILE                the classic mode (one argument; any
//                                   further argument is ignored, as always)
//   tarnix --bfile PREFIX --K 3 ... the fast mode's flags
//   tarnix [options] INPUT K        ADMIXTURE's command line: a genotype
//                                   file (.bed, .pgen, .ped, .geno, a VCF or
//                                   BCF, a Beagle file) or a PLINK prefix
//                                   whose .bed (or, with no .bed, .pgen)
//                                   exists, then a whole number, which no
//                                   parameter file call has
#ifndef TARNIX_APP_MODE_DISPATCH_H
#define TARNIX_APP_MODE_DISPATCH_H

#include <string>

namespace tarnix {

enum class CommandForm { classic, flags, admixture };

CommandForm command_form(int argc, char **argv);

// The position in argv of the ADMIXTURE call's input file (K follows it),
// or 0 when the call has none.
int admixture_input_position(int argc, char **argv);

// The flag that reads ADMIXTURE input `arg` (--bfile, --pfile, --ped,
// --eigenstrat, --vcf, --beagle) and the value it takes (the prefix, or
// the file), by the same rules as admixture_input_position().
void admixture_input_flag(const std::string &arg, std::string *flag, std::string *value);

}  // namespace tarnix

#endif
