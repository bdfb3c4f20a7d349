// ADMIXTURE's .pop file for supervised runs: one line per individual, the
// name of its reference population or "-" for an individual to estimate.
#ifndef TARNIX_POP_FILE_H
#define TARNIX_POP_FILE_H

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "status.h"

namespace tarnix {

struct PopAssignment {
    std::vector<int> component;      // per individual: 0-based component, or -1 for "-"
    std::vector<std::string> names;  // component c is names[c], in order of first appearance
};

// The .pop rule, one individual's label at a time, for the file and for
// labels an embedding caller hands over: "-" (or "", which no line of a
// file holds) leaves the individual to estimate (-1); a name is its
// population's component, components numbered in order of first appearance.
class PopLabels {
  public:
    // Appends the component of `label` to the assignment and returns it.
    int add(std::string_view label);
    const PopAssignment &assignment() const { return pa_; }
    PopAssignment take() { return std::move(pa_); }

  private:
    PopAssignment pa_;
    std::map<std::string, int, std::less<>> index_;
};

// Reads `path`, which must have exactly n_individuals lines of one field
// each; names become components 0, 1, ... in order of first appearance.
// Errors name the file and line.
//
// EIGENSOFT's .ind (`ID sex population` a line, the individuals' order)
// serves too, its population column as the .pop's names: `X.ind` fixes
// every individual to its population; `X.ind:POP1,POP2,...` fixes those
// of the listed populations, components 0, 1, ... in the list's order,
// and leaves the others to estimate (a listed name in no line is an
// error, naming it).
Status read_pop_file(const std::string &path, size_t n_individuals, PopAssignment *out);

}  // namespace tarnix

#endif
