// Reading a PLINK binary data set as one process of an MPI job: the whole
// .fam (Q needs every individual), and of the .bim and .bed only this
// process's contiguous range of markers.
#ifndef TARNIX_SHARD_INPUT_H
#define TARNIX_SHARD_INPUT_H

#include <cstddef>
#include <string>

#include "genotype_store.h"
#include "mpi_job.h"
#include "shard_plan.h"
#include "status.h"

namespace tarnix {

struct Shard {
    // Every individual; this process's markers only (records and rows).
    GenotypeStore store;
    MarkerRange range;           // where those markers sit in the whole data
    size_t n_markers_total = 0;  // markers of the whole data (.bim lines)
};

// Reads PREFIX.fam, PREFIX.bim and this process's rows of PREFIX.bed, the
// markers dealt out by shard_range() in blocks of `block` markers. Collective:
// every process calls it, and either all succeed or all return the same
// error, naming the rank that failed first and its cause (a missing file, a
// damaged .bed, more processes than markers, no memory).
//
// Test hook: when the environment variable TARNIX_TEST_MPI_UNREADABLE_RANK
// holds this process's rank, its .bed is opened under a name that does not
// exist, so tests can make one rank's input fail (root reads any file, so
// permissions cannot).
Status read_bfile_shard(const MpiJob &job, const std::string &prefix, size_t block, Shard *shard);

}  // namespace tarnix

#endif
