// A P file given without the .bim of its rows (--project, --init-p) is
// taken as this input's markers in order and orientation. Its rows are
// checked against the study itself: the study's A2 frequency at each marker
// should follow the reference's frequency at the study's mean ancestry,
// P_j . qbar, closely when the rows are the study's markers, not at all
// when they are other markers or another order, and inversely when the
// orientation is swapped throughout.
#ifndef TARNIX_REPORT_P_ROWS_CHECK_H
#define TARNIX_REPORT_P_ROWS_CHECK_H

#include <cstddef>
#include <string>
#include <vector>

#include "exact_sum.h"
#include "genotype_store.h"
#include "status.h"

namespace tarnix {

struct PRowsCheck {
    size_t markers = 0;        // markers with a call, over every participant
    double correlation = 0;    // of the study's A2 frequencies with P_j . qbar, weighted by called alleles
};

// Below this correlation the rows are refused: a single HapMap 3 individual
// against its own data's P gives 0.53, 80 of them 0.98; rows of another
// order give about 0, rows swapped throughout about -0.98.
constexpr double kMinPRowsCorrelation = 0.2;

// Computes the check for `genotypes` (this participant's markers) and P
// (their rows, markers x K), with qbar fitted to the frequencies by EM;
// `peers` adds every participant's exact sums, so the result is the same
// for any number of processes.
Status check_p_rows(const PackedGenotypes &genotypes, const std::vector<double> &P, size_t K, Combiner &peers,
                    PRowsCheck *check);

// The log's warning (newline included) for a P file `p_file` without the
// .bim `missing_bim`, saying what the check found and cannot see. Rows
// below kMinPRowsCorrelation are an invalid_input error naming the files
// and what to do when P is `fixed` (--project: the result would rest on
// them); as start values (--init-p) the fit moves off them, so they are
// only warned of.
Status judge_p_rows(const PRowsCheck &check, const std::string &p_file, const std::string &missing_bim, bool fixed,
                    std::string *line);

}  // namespace tarnix

#endif
