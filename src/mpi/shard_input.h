// Reading a PLINK binary data set as one process of an MPI job: the whole
// .fam (Q needs every individual), and of the .bed only this process's
// contiguous range of markers, with the filters users run first (--mind,
// --geno, --maf) decided on whole-data counts exactly as on one machine.
#ifndef TARNIX_SHARD_INPUT_H
#define TARNIX_SHARD_INPUT_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "genotype_filters.h"
#include "genotype_input.h"
#include "genotype_store.h"
#include "mpi_job.h"
#include "shard_plan.h"
#include "status.h"

namespace tarnix {

// Judges the markers the filters kept (their records, whole data, in input
// order): (*drop)[t] = 1 for a marker the run cannot use, such as one a
// projection's reference lacks. Called on every process with the same
// records, so every process drops the same.
using MarkerVeto = std::function<Status(const std::vector<Marker> &kept, std::vector<char> *drop)>;

struct Shard {
    // The individuals kept; this process's kept markers only (records and rows).
    GenotypeStore store;
    // Where those markers sit among the kept markers of the whole data; the
    // engine's blocks count kept markers, so this range starts on a block.
    MarkerRange range;
    size_t n_markers_total = 0;      // markers kept in the whole data
    size_t n_markers_filtered = 0;   // of them before the veto: what the filters kept
    size_t n_markers_read = 0;       // markers of the input (.bim lines)
    size_t n_individuals_read = 0;   // individuals of the input (.fam lines)
    // The filters' report lines, the same text apply_filters() gives on one
    // machine (counts over the whole data), on every process.
    std::vector<std::string> filter_lines;
    // What the filters took out (the same on every process): input
    // positions of the kept individuals, and the removed records.
    std::vector<size_t> kept_individuals;
    std::vector<Individual> removed_individuals;
    std::vector<Marker> removed_markers;
    // padding_verdict()'s note on the whole .bed, and apply_sex_file()'s
    // on the sex file, or "".
    std::string padding_note, sex_note;
    // What reading the marker list noticed (a PLINK 2 set's skipped
    // multiallelic variants), as the whole reader's ReadReport has it.
    std::vector<std::string> marker_notes;
};

// Reads, through the range reader of the input's format (input_formats.h;
// a .bed's or a .pgen's, named here by a .bed's files), PREFIX.fam (its
// sexes replaced from `sex_file` by apply_sex_file() unless it is ""),
// PREFIX.bim and this process's rows of PREFIX.bed,
// applies `filters` with apply_filters()'s rules and order (--mind on each
// individual's missing count summed over all processes, then --geno and
// --maf per marker), drops the kept markers `veto` (when given) rejects,
// listing them in removed_markers after the filters' removals as one
// process does, and deals the kept markers out by shard_range() in
// blocks of `block`. A process reads the .bed rows of its range only (once
// more after filtering when the kept markers moved); no genotype crosses the
// network, only counts and the list of kept marker positions.
//
// Collective: every process calls it, and either all succeed or all return
// the same error, naming the rank that failed first and its cause (a missing
// file, a damaged .bed, more processes than markers, a filter that removes
// everything, no memory).
//
// Test hook: when the environment variable TARNIX_TEST_MPI_UNREADABLE_RANK
// holds this process's rank, its .bed is opened under a name that does not
// exist, so tests can make one rank's input fail (root reads any file, so
// permissions cannot). A format without a range reader is an internal error:
// the front-end refuses it first.
Status read_bfile_shard(const MpiJob &job, const InputSpec &input, size_t block, const FilterOptions &filters,
                        const std::string &sex_file, const MarkerVeto &veto, Shard *shard);

}  // namespace tarnix

#endif
