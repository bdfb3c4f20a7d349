/*
 * Constant tables that turn a genotype code directly into allele statistics.
 */
#include "genotype.h"

const int32_t allelect[10] = {2, 2, 2, 1, 1, 0, 0, 0, 0, 0};
const double freqmap[10] = {0.0, 0.5, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
const double wtfreqmap[10] = {0.0, 1.0, 2.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
