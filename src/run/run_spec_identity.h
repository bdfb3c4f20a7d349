// A RunSpec as named facts, for comparing the runs the processes of an MPI
// job were started with: every setting that changes what is read, fitted
// or written, and none that does not (threads, the command line's text).
#ifndef TARNIX_RUN_RUN_SPEC_IDENTITY_H
#define TARNIX_RUN_RUN_SPEC_IDENTITY_H

#include "run_identity.h"
#include "run_spec.h"

namespace tarnix {

// Facts named as the user knows them ("--max-iter", "--maf", "--K"), values
// as exact text; file names as given.
RunIdentity run_spec_identity(const RunSpec &spec);

}  // namespace tarnix

#endif
