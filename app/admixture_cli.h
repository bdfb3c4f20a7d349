// ADMIXTURE's command line, `tarnix [options] FILE.bed K`, so that scripts
// and workflow modules written for it run unchanged: its options are
// rewritten as the fast mode's flags, then parsed and run as those are.
#ifndef TARNIX_APP_ADMIXTURE_CLI_H
#define TARNIX_APP_ADMIXTURE_CLI_H

#include <string>
#include <vector>

#include "status.h"

namespace tarnix {

// The arguments of an ADMIXTURE call (argv[input] is the genotype file, K
// follows) as the fast mode's: the input and K as --bfile/--ped/--eigenstrat
// (by the extension .bed/.ped/.geno) and --K,
// -jN as --threads N, -s N (or -s time) as --seed, -C X and -c X as --tol X,
// --cv=V as --cv V, -BN as -B N, --supervised as --supervised FILE.pop (the
// .pop beside the input), -P as --project FILE.K.P.in; ADMIXTURE's -m and -a
// (its method and acceleration) are taken and left to tarnix's own choice.
// The fast mode's flags pass through. Penalised estimation (-l, -e) and
// --haploid are usage errors naming the option.
Status admixture_to_flags(int argc, char **argv, int input, std::vector<std::string> *args);

}  // namespace tarnix

#endif
