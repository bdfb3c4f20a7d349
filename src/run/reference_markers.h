// How a study's markers line up with a reference's: the .bim that sits
// beside a .P file from an earlier run (PREFIX.K.P beside PREFIX.bim), used
// to project new samples (--project) or to start a fit (--init-p). Two
// plink runs need not agree on which allele is A1, so markers are matched
// by name, chromosome and position, and then by alleles.
#ifndef TARNIX_RUN_REFERENCE_MARKERS_H
#define TARNIX_RUN_REFERENCE_MARKERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "genotype_store.h"
#include "status.h"

namespace tarnix {

struct ReferenceMatch {
    size_t reference_markers = 0;  // lines of the reference .bim
    // Per study marker: its row in the reference, or -1 when it is dropped;
    // and whether its A1/A2 are the reference's swapped (P becomes 1 - P).
    std::vector<int64_t> row;
    std::vector<char> swapped;
    size_t n_swapped = 0;
    // Study markers dropped: not in the reference (by name), at another
    // chromosome or position there, A/T or C/G with the alleles swapped (a
    // swap cannot be told from a strand flip), or other alleles.
    size_t absent = 0, elsewhere = 0, ambiguous = 0, other_alleles = 0;
    size_t dropped() const { return absent + elsewhere + ambiguous + other_alleles; }
    // The log's line, newline included.
    std::string describe(const std::string &reference_bim) const;
};

// Where the .bim of P file `p_file`'s rows is looked for at K components:
// PREFIX.bim beside PREFIX.K.P, FILE.bim beside any other FILE.
std::string reference_bim_name(const std::string &p_file, int K);

// The .bim that describes the rows of P file `p_file` at K components, or
// "" when there is none: reference_bim_name(), or PREFIX.kept.bim beside
// PREFIX.K.P (what a run writes when its output prefix is its input's and
// the filters removed markers) when that has as many lines as P has rows.
std::string reference_bim_of(const std::string &p_file, int K);

// The error of a study of which no marker matches `reference_bim`, the
// .bim beside P file `p_file`.
Status no_reference_match(const std::string &p_file, const std::string &reference_bim);

// Matches `study` against the markers of `reference_bim`. A reference that
// lists a name twice is an invalid_input error naming the file and line.
Status match_reference(const std::string &reference_bim, const std::vector<Marker> &study, ReferenceMatch *match);

}  // namespace tarnix

#endif
