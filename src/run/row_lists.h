// What the rows of .Q and .P are when they are not the input's: the
// individuals and markers a filter or the reference match removed (plink's
// PREFIX.irem and PREFIX.exclude), and the rows themselves as a .fam and a
// .bim with the allele P counts in column 6.
#ifndef TARNIX_RUN_ROW_LISTS_H
#define TARNIX_RUN_ROW_LISTS_H

#include <string>
#include <vector>

#include "exact_sum.h"
#include "prepared_run.h"
#include "run_spec.h"
#include "status.h"

namespace tarnix {

// Writes, beside the run's other outputs (PREFIX = spec.out_prefix):
// PREFIX.irem (FID IID per removed individual) and PREFIX.exclude (one
// removed marker name per line) when not empty; PREFIX.fam, the rows of
// .Q, whenever they differ from the input's .fam or the input has none
// (VCF, PED); and PREFIX.bim, the rows of .P, unless that name is the
// input's own .bim and the rows are all of it, so that every .P has the
// .bim a later --project or --init-p matches it by. A name that is one of
// the input's own files becomes PREFIX.kept.fam / .kept.bim instead: an
// input is never overwritten. Under a sharded run the writer writes (the
// .bim from the input's .bim without the removed markers) and every
// participant learns whether it worked. The names written are added to
// *written.
Status write_row_lists(const RunSpec &spec, const LoadedData &data, Combiner &peers,
                       std::vector<std::string> *written);

}  // namespace tarnix

#endif
