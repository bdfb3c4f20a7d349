// NGSadmix's output layout, for scripts written for it (--ngsadmix-names):
// PREFIX.K.qopt, one line per individual with its K ancestry proportions,
// and PREFIX.K.fopt.gz (gzip), one line per marker with the K population
// frequencies of allele2 (the Beagle file's allele2, NGSadmix's minor
// allele), each value "%f" followed by a space as NGSadmix writes them.
#ifndef TARNIX_NGSADMIX_FILES_H
#define TARNIX_NGSADMIX_FILES_H

#include <cstddef>
#include <string>
#include <vector>

#include "status.h"

namespace tarnix {

// Writes base + ".qopt" from Q (I x K, row-major) and base + ".fopt.gz" from
// P (M x K, row-major), each under a temporary name renamed when complete.
Status write_ngsadmix_files(const std::string &base, const std::vector<double> &Q, const std::vector<double> &P,
                            size_t K);

}  // namespace tarnix

#endif
