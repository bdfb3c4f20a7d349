#include "shard_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "allele_counts.h"
#include "bed_range.h"
#include "bim_fam.h"

namespace tarnix {

namespace {

std::string bed_path_for(const MpiJob &job, const std::string &prefix)
{
    const char *hook = std::getenv("TARNIX_TEST_MPI_UNREADABLE_RANK");
    if (hook != nullptr && *hook != '\0' && std::atoi(hook) == job.rank()) return prefix + ".bed.unreadable-by-test-hook";
    return prefix + ".bed";
}

// The wording and the integer tolerance of apply_filters() (genotype_filters.cpp),
// so that a sharded run reports and decides exactly as a single one.
constexpr double kTolerance = 1e-8;

std::string format_value(double v)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string percent(double fraction) { return format_value(fraction * 100.0) + " %"; }

// The kept individuals' codes of `src`, packed afresh into `dst`.
void gather_row(const uint8_t *src, const std::vector<size_t> &kept, uint8_t *dst, size_t dst_bytes)
{
    std::memset(dst, 0, dst_bytes);
    for (size_t t = 0; t < kept.size(); t++) {
        const size_t i = kept[t];
        const unsigned code = (src[i >> 2] >> (2 * (i & 3))) & 3u;
        dst[t >> 2] = static_cast<uint8_t>(dst[t >> 2] | (code << (2 * (t & 3))));
    }
}

// Which individuals and markers the filters keep, decided on this process's
// rows `rows` (input markers [raw.first, raw.first + raw.count)) and counts
// summed over all processes. kept_markers: input positions, whole data.
Status decide_filters(const MpiJob &job, const FilterOptions &o, const PackedGenotypes &rows, MarkerRange raw,
                      size_t M0, std::vector<size_t> *kept_ind, std::vector<int64_t> *kept_markers,
                      std::vector<std::string> *lines)
{
    const FilterOptions off = default_filter_options();
    const size_t I = rows.n_individuals();
    kept_ind->clear();
    if (o.mind < off.mind) {
        std::vector<int64_t> missing(I, 0);
        for (size_t j = 0; j < rows.n_markers(); j++) add_missing_per_individual(rows.row(j), I, missing.data());
        TARNIX_RETURN_IF_ERROR(job.sum_counts(missing.data(), missing.size()));
        const double limit = o.mind * static_cast<double>(M0) + kTolerance;
        for (size_t i = 0; i < I; i++)
            if (static_cast<double>(missing[i]) <= limit) kept_ind->push_back(i);
        if (kept_ind->empty())
            return Status::error(StatusCode::invalid_input,
                                 "--mind " + format_value(o.mind) + " removes all " + std::to_string(I) + " individuals");
        lines->push_back("--mind " + format_value(o.mind) + ": " + std::to_string(I - kept_ind->size()) + " of " +
                         std::to_string(I) + " individuals removed (missing at more than " + percent(o.mind) +
                         " of the markers)");
    } else {
        for (size_t i = 0; i < I; i++) kept_ind->push_back(i);
    }
    const size_t I2 = kept_ind->size();
    std::vector<uint8_t> mask(rows.bytes_per_marker(), 0);
    for (size_t i : *kept_ind) mask[i >> 2] = static_cast<uint8_t>(mask[i >> 2] | (3u << (2 * (i & 3))));
    std::vector<int64_t> mine;
    // geno removed, maf removed, single-allele markers kept
    std::vector<int64_t> counts(3, 0);
    const double geno_limit = o.geno * static_cast<double>(I2) + kTolerance;
    for (size_t j = 0; j < rows.n_markers(); j++) {
        const AlleleCounts c = I2 < I ? count_alleles_masked(rows.row(j), mask.data(), I, I - I2)
                                      : count_alleles(rows.row(j), I);
        if (o.geno < off.geno && static_cast<double>(c.missing) > geno_limit) {
            counts[0]++;
            continue;
        }
        if (o.maf > off.maf) {
            const int64_t minor = c.first < c.second ? c.first : c.second;
            const double total = static_cast<double>(c.first + c.second);
            if (static_cast<double>(minor) < o.maf * total - kTolerance || total == 0) {
                counts[1]++;
                continue;
            }
        }
        mine.push_back(static_cast<int64_t>(raw.first + j));
        if (c.first == 0 || c.second == 0) counts[2]++;
    }
    TARNIX_RETURN_IF_ERROR(job.sum_counts(counts.data(), counts.size()));
    const size_t geno_removed = static_cast<size_t>(counts[0]), maf_removed = static_cast<size_t>(counts[1]);
    const size_t M2 = M0 - geno_removed - maf_removed;
    if (o.geno < off.geno) {
        if (geno_removed == M0)
            return Status::error(StatusCode::invalid_input,
                                 "--geno " + format_value(o.geno) + " removes all " + std::to_string(M0) + " markers");
        lines->push_back("--geno " + format_value(o.geno) + ": " + std::to_string(geno_removed) + " of " +
                         std::to_string(M0) + " markers removed (missing in more than " + percent(o.geno) +
                         " of the individuals)");
    }
    if (o.maf > off.maf) {
        if (M2 == 0)
            return Status::error(StatusCode::invalid_input, "--maf " + format_value(o.maf) + " removes all " +
                                                                std::to_string(M0 - geno_removed) + " markers left");
        lines->push_back("--maf " + format_value(o.maf) + ": " + std::to_string(maf_removed) + " of " +
                         std::to_string(M0 - geno_removed) + " markers removed (minor allele frequency below " +
                         format_value(o.maf) + ")");
    }
    if (counts[2] > 0)
        lines->push_back(std::to_string(counts[2]) +
                         " markers have no copy of one of their alleles (monomorphic); they are kept in the data "
                         "and not estimated");
    // Every process needs every kept position: its range after filtering
    // may reach into rows another process read.
    TARNIX_RETURN_IF_ERROR(job.gather_to_root(mine, kept_markers));
    return job.broadcast(kept_markers);
}

}  // namespace

Status read_bfile_shard(const MpiJob &job, const std::string &prefix, size_t block, const FilterOptions &filters,
                        Shard *shard)
{
    *shard = Shard();
    Shard s;
    std::vector<Individual> individuals;
    std::vector<Marker> markers;
    Status st;
    try {
        st = read_fam(prefix + ".fam", &individuals);
        if (st.ok()) st = read_bim(prefix + ".bim", &markers);
    } catch (const std::bad_alloc &) {
        st = Status::error(StatusCode::out_of_memory, prefix + ": no memory for the .fam and .bim records");
    }
    // Every process reads the same text files, so they agree on the counts;
    // they still agree explicitly so that one process's failure ends all.
    TARNIX_RETURN_IF_ERROR(job.agree(st));
    const size_t I0 = individuals.size(), M0 = markers.size();
    s.n_individuals_read = I0;
    s.n_markers_read = M0;
    TARNIX_RETURN_IF_ERROR(check_shardable(M0, job.size()));
    const std::string bed = bed_path_for(job, prefix);

    // First the rows this process would hold if nothing were filtered: with
    // no filter on, they are its final share.
    const MarkerRange raw = shard_range(M0, block, job.size(), job.rank());
    PackedGenotypes rows;
    TARNIX_RETURN_IF_ERROR(job.agree(read_bed_rows(bed, I0, M0, raw.first, raw.count, &rows)));

    std::vector<size_t> kept_ind;
    std::vector<int64_t> kept;
    // Decided on summed counts: the same verdict on every process.
    TARNIX_RETURN_IF_ERROR(decide_filters(job, filters, rows, raw, M0, &kept_ind, &kept, &s.filter_lines));
    const size_t M2 = kept.size(), I2 = kept_ind.size();
    TARNIX_RETURN_IF_ERROR(check_shardable(M2, job.size()));
    s.n_markers_total = M2;
    s.range = shard_range(M2, block, job.size(), job.rank());

    if (M2 == M0 && I2 == I0) {
        s.store.genotypes = std::move(rows);
    } else {
        // Kept markers may have moved to another process: read the span of
        // input rows that holds this process's kept markers, then keep only
        // those rows and the kept individuals' codes, in place.
        rows = PackedGenotypes();
        PackedGenotypes span;
        size_t lo = 0;
        if (s.range.count > 0) {
            lo = static_cast<size_t>(kept[s.range.first]);
            const size_t hi = static_cast<size_t>(kept[s.range.first + s.range.count - 1]) + 1;
            st = read_bed_rows(bed, I0, M0, lo, hi - lo, &span);
        }
        TARNIX_RETURN_IF_ERROR(job.agree(st));
        const size_t old_bytes = PackedGenotypes::bytes_per_row(I0), new_bytes = PackedGenotypes::bytes_per_row(I2);
        std::vector<uint8_t> bytes = std::move(span.bytes());
        std::vector<uint8_t> tmp(new_bytes);
        for (size_t t = 0; t < s.range.count; t++) {
            const uint8_t *src = bytes.data() + (static_cast<size_t>(kept[s.range.first + t]) - lo) * old_bytes;
            gather_row(src, kept_ind, tmp.data(), new_bytes);
            std::memcpy(bytes.data() + t * new_bytes, tmp.data(), new_bytes);
        }
        bytes.resize(s.range.count * new_bytes);
        s.store.genotypes = PackedGenotypes(I2, s.range.count, std::move(bytes));
    }
    s.store.individuals.reserve(I2);
    for (size_t i : kept_ind) s.store.individuals.push_back(std::move(individuals[i]));
    s.store.markers.reserve(s.range.count);
    for (size_t t = 0; t < s.range.count; t++)
        s.store.markers.push_back(std::move(markers[static_cast<size_t>(kept[s.range.first + t])]));
    *shard = std::move(s);
    return Status();
}

}  // namespace tarnix
