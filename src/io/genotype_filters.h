// The filters users run before every admixture analysis, with plink1.9's
// semantics and order: --mind (individuals), then --geno (markers, over the
// individuals kept), then --maf (over the same). Applied to the store in
// place: no second copy of the genotypes is made.
#ifndef TARNIX_GENOTYPE_FILTERS_H
#define TARNIX_GENOTYPE_FILTERS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "allele_counts.h"
#include "genotype_store.h"
#include "status.h"

namespace tarnix {

struct FilterOptions {
    double maf;   // drop markers whose minor allele frequency is below maf (0 = off)
    double geno;  // drop markers missing in more than this fraction of individuals (1 = off)
    double mind;  // drop individuals missing at more than this fraction of markers (1 = off)
    // Genotype likelihoods only (gl_filters.h): drop markers with fewer
    // informative (not flat) individuals than this (0 = off).
    int64_t min_ind = 0;
    // --haploid's chromosomes (canonical_chromosome() codes): a male's
    // (sex "1") call on them is one allele for --maf, as plink counts it;
    // empty: every call two.
    std::vector<std::string> one_copy_chromosomes = {};
};

// The defaults: every filter off.
FilterOptions default_filter_options();

// A usage error naming the flag (--maf, --geno, --mind) when a value is out
// of range: maf in [0, 0.5], geno and mind in [0, 1].
Status check_filter_options(const FilterOptions &options);

struct FilterReport {
    // One line per filter that is on, and one for the markers with a single
    // observed allele when there are any; for the user's log.
    std::vector<std::string> lines;
    // Input positions (0-based) of the individuals and markers kept, in order.
    std::vector<size_t> kept_individuals, kept_markers;
    // Positions in the filtered store of the markers with no copy of one of
    // their alleles among the kept individuals (all-missing ones included).
    // They stay in the store, so that its rows keep matching the input's
    // marker list; the engine leaves them out of the estimation.
    std::vector<size_t> monomorphic_markers;
};

// Filters *store in place. Comparisons as plink1.9 makes them: an individual
// goes when its missing count exceeds mind x markers, a marker when its
// missing count exceeds geno x individuals kept, or when its minor allele
// frequency (among the called alleles of the individuals kept) is below maf.
// Every individual counts, founder or not, and every chromosome is read as
// diploid except a male's calls on options.one_copy_chromosomes. When a filter would remove every individual or every marker the
// result is an invalid_input error naming the flag and the store is left
// as it was.
Status apply_filters(const FilterOptions &options, GenotypeStore *store, FilterReport *report);

// The decisions and report lines of apply_filters() taken on counts, for a
// reader that counts over shards (the MPI mode): it decides and reports
// through these, so it cannot drift from a single process.

// --mind: the individuals (positions) whose missing count, in `missing` over
// n_markers markers, is within the limit, and the report line when the
// filter is on (every individual kept when it is off). An invalid_input
// error when none is kept.
Status keep_individuals(const FilterOptions &options, const std::vector<int64_t> &missing, size_t n_markers,
                        std::vector<size_t> *kept, std::vector<std::string> *lines);

// The bits of a packed row that belong to the individuals `kept`, for
// count_alleles_masked().
std::vector<uint8_t> kept_individuals_mask(const std::vector<size_t> &kept, size_t row_bytes);

// Per marker of `markers`: whether it lies on options.one_copy_chromosomes.
std::vector<char> one_copy_markers(const FilterOptions &options, const std::vector<Marker> &markers);

// Positions (in `individuals`) of the males among `kept`, ascending.
std::vector<size_t> kept_males(const std::vector<Individual> &individuals, const std::vector<size_t> &kept);

// Counts of a one-copy marker's row: each male homozygous call of `males`
// (positions in the row) taken from two copies of its allele to one.
void count_one_copy(const uint8_t *row, const std::vector<size_t> &males, AlleleCounts *c);

// What --geno and --maf make of one marker with counts `c` over the
// n_kept individuals kept.
enum class MarkerVerdict { kept, geno, maf };
MarkerVerdict marker_verdict(const FilterOptions &options, const AlleleCounts &c, size_t n_kept);

// The --geno and --maf lines for n_markers markers of which the counts given
// were removed, then the line on the kept markers with a single allele (when
// there are any); an invalid_input error naming the flag when nothing is left.
Status marker_filter_lines(const FilterOptions &options, size_t n_markers, size_t geno_removed, size_t maf_removed,
                           size_t single_allele, std::vector<std::string> *lines);

// True for the report line on markers with a single allele, which says
// they are not estimated: a run with a given P uses them, and drops it.
bool is_single_allele_line(const std::string &line);

// Packs the codes of the individuals `kept` of row `src` into `dst`
// (dst_bytes long, zeroed first).
void gather_individuals(const uint8_t *src, const std::vector<size_t> &kept, uint8_t *dst, size_t dst_bytes);

// Keeps rows rows[0], rows[1], ... (ascending) of `block`, a block of rows
// of n_individuals codes, and in each only the individuals `kept`, as
// *out: rows.size() rows of kept.size() codes, padding cleared. A block of
// its own is rewritten in place; a mapped one is copied out, since
// rewriting it would copy each page of the file on its first write, one
// small page at a time. out_of_memory when that copy cannot be made.
Status keep_rows(ByteBlock block, size_t n_individuals, const std::vector<size_t> &rows,
                 const std::vector<size_t> &kept, ByteBlock *out);

}  // namespace tarnix

#endif
