// Which of tarnix's command lines an invocation is. Three forms share one
// program name, and each must be told apart from the arguments alone:
//   tarnix PARAMFILE                the classic mode (one argument; any
//                                   further argument is ignored, as always)
//   tarnix --bfile PREFIX --K 3 ... the fast mode's flags
//   tarnix FILE.bed K [flags]       ADMIXTURE's order: a genotype file by its
//                                   extension (.bed, .ped) and then a whole
//                                   number, which no parameter file call has
#ifndef TARNIX_APP_MODE_DISPATCH_H
#define TARNIX_APP_MODE_DISPATCH_H

#include <string>
#include <vector>

namespace tarnix {

enum class CommandForm { classic, flags, admixture_order };

CommandForm command_form(int argc, char **argv);

// The ADMIXTURE-order call rewritten with the fast mode's flags:
// `tarnix study.bed 3 --cv` becomes `tarnix --bfile study --K 3 --cv`
// (study.ped: --ped). Only for a call command_form() calls admixture_order.
std::vector<std::string> flags_for_admixture_order(int argc, char **argv);

}  // namespace tarnix

#endif
