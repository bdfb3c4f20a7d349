// ADMIXTURE's .pop file for supervised runs: one line per individual, the
// name of its reference population or "-" for an individual to estimate.
#ifndef TARNIX_POP_FILE_H
#define TARNIX_POP_FILE_H

#include <cstddef>
#include <string>
#include <vector>

#include "status.h"

namespace tarnix {

struct PopAssignment {
    std::vector<int> component;      // per individual: 0-based component, or -1 for "-"
    std::vector<std::string> names;  // component c is names[c], in order of first appearance
};

// Reads `path`, which must have exactly n_individuals lines of one field
// each; names become components 0, 1, ... in order of first appearance.
// Errors name the file and line.
Status read_pop_file(const std::string &path, size_t n_individuals, PopAssignment *out);

}  // namespace tarnix

#endif
