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
// follows) as the fast mode's: the input and K as --bfile/--ped/--eigenstrat,
// --vcf or --beagle (admixture_input_flag() in mode_dispatch.h) and --K,
// -jN as --threads N, -s N (or -s time) as --seed, -C X as --tol X, -c X as
// --refit-tol X (the cross-validation and bootstrap re-fits),
// --cv=V as --cv V, -BN as -B N, --supervised as --supervised FILE.pop (the
// .pop beside the input), -P as --project FILE.K.P.in; ADMIXTURE's -m and -a
// (its method and acceleration) are taken and left to tarnix's own choice.
// The fast mode's flags pass through. Penalised estimation (-l, -e) is a
// usage error naming the option. With `input` 0 (the flag form, whose
// input and K are flags) only the options are rewritten, so that -j4 or
// -s 5 work there too; -P, which needs the input's name, is a usage error
// naming --project.
Status admixture_to_flags(int argc, char **argv, int input, std::vector<std::string> *args);

}  // namespace tarnix

#endif
