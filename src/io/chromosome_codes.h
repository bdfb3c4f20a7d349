// Chromosome codes as plink reads them: 23 or X, 24 or Y, 25 or XY, 26 or
// MT, with or without a "chr" prefix, so that two spellings of one
// chromosome compare equal.
#ifndef TARNIX_CHROMOSOME_CODES_H
#define TARNIX_CHROMOSOME_CODES_H

#include <string>

namespace tarnix {

// The chromosome code with plink's numbers for the named ones (X -> 23,
// chrY -> 24, XY -> 25, MT or M -> 26, any case), a "chr" prefix dropped;
// any other code as written.
std::string canonical_chromosome(const std::string &code);

}  // namespace tarnix

#endif
