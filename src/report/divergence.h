// How far apart the estimated populations are: Fst between every pair of
// components of a fit, from their allele frequencies P.
#ifndef TARNIX_REPORT_DIVERGENCE_H
#define TARNIX_REPORT_DIVERGENCE_H

#include <cstddef>
#include <string>
#include <vector>

#include "exact_sum.h"
#include "status.h"

namespace tarnix {

// Hudson's Fst between components a and b as a ratio of averages over
// markers (Bhatia et al. 2013, Genome Res 23:1514), with the estimated
// frequencies taken as the populations' own (no sample-size term):
//   Fst = sum_j (p_aj - p_bj)^2 / sum_j [p_aj (1 - p_bj) + p_bj (1 - p_aj)].
// `p` is this participant's markers x K (row-major); the sums are combined
// over `peers`, so every participant gets the whole data's values. *fst is
// K x K, symmetric, 0 on the diagonal (and for a pair without any
// difference in frequency).
Status fst_between_components(const std::vector<double> &p, size_t K, Combiner &peers, std::vector<double> *fst);

// The table as ADMIXTURE prints it after a fit: the line "Fst divergences
// between estimated populations:", a header of Pop0 ... Pop(K-1), then the
// lower triangle, tab-separated, three decimals.
std::string admixture_fst_table(const std::vector<double> &fst, size_t K);

}  // namespace tarnix

#endif
