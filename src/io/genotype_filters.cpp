/*
 * Filters a store by missing calls and allele frequency, with the steps split into functions that
 * apply_filters() runs in order. Individuals are chosen first, from their missing calls over all
 * markers; each marker is then judged on counts over the kept individuals alone. The decisions
 * travel as ascending lists of old indices, and the matrix rows and the two record lists are cut
 * down from those same lists, which keeps them aligned. No row is moved until every marker has its
 * verdict.
 */
#include "genotype_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "allele_counts.h"
#include "chromosome_codes.h"

namespace tarnix {

namespace {
// Shared by marker_filter_lines(), which writes the line, and is_single_allele_line(), which
// recognises it, so the two stay in step when the wording changes.
const char *const kSingleAlleleTail =
    " markers have no copy of one of their alleles (monomorphic); they are kept in the data and not estimated";
}  // namespace

namespace {

// Counts are integers: a threshold product within this of an integer count
// is taken as equal to it, so that 0.29 x 100 (28.999999999999996 in
// floating point) keeps a marker with 29 missing calls, as plink1.9 does.
constexpr double kTolerance = 1e-8;

std::string format_value(double v)
{
    // %g gives at most six significant digits, so 32 bytes hold any double and 0.05 prints without
    // trailing zeros.
    char buf[32];
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string percent(double fraction)
{
    return format_value(fraction * 100.0) + " %";
}

}  // namespace

// The values at which the filters do nothing. keep_individuals(), marker_verdict() and
// marker_filter_lines() compare the user's options with them to tell whether a filter is on, so
// changing one here also moves that switch.
FilterOptions default_filter_options()
{
    FilterOptions o;
    o.maf = 0.0;
    o.geno = 1.0;
    o.mind = 1.0;
    o.min_ind = 0;
    return o;
}

Status check_filter_options(const FilterOptions &o)
{
    // Written as a negated range so that a NaN, which fails every comparison, is refused too; the
    // two tests below do the same.
    if (!(o.maf >= 0.0 && o.maf <= 0.5))
        return Status::error(StatusCode::usage, "--maf " + format_value(o.maf) + ": expected a minor allele frequency between 0 and 0.5");
    if (!(o.geno >= 0.0 && o.geno <= 1.0))
        return Status::error(StatusCode::usage, "--geno " + format_value(o.geno) + ": expected a fraction of individuals between 0 and 1");
    if (!(o.mind >= 0.0 && o.mind <= 1.0))
        return Status::error(StatusCode::usage, "--mind " + format_value(o.mind) + ": expected a fraction of markers between 0 and 1");
    return Status();
}

Status keep_individuals(const FilterOptions &o, const std::vector<int64_t> &missing, size_t n_markers,
                        std::vector<size_t> *kept, std::vector<std::string> *lines)
{
    const size_t I = missing.size();
    kept->clear();
    kept->reserve(I);
    // With the filter off only the size of `missing` matters, so the caller may pass zeros instead
    // of counting.
    if (!(o.mind < default_filter_options().mind)) {
        for (size_t i = 0; i < I; i++) kept->push_back(i);
        return Status();
    }
    // An individual exactly at the limit stays: with --mind 0.1 and 50 markers, 5 missing calls
    // are kept and 6 are not.
    const double limit = o.mind * static_cast<double>(n_markers) + kTolerance;
    for (size_t i = 0; i < I; i++)
        if (static_cast<double>(missing[i]) <= limit) kept->push_back(i);
    if (kept->empty())
        return Status::error(StatusCode::invalid_input,
                             "--mind " + format_value(o.mind) + " removes all " + std::to_string(I) + " individuals");
    lines->push_back("--mind " + format_value(o.mind) + ": " + std::to_string(I - kept->size()) + " of " +
                     std::to_string(I) + " individuals removed (missing at more than " + percent(o.mind) +
                     " of the markers)");
    return Status();
}

std::vector<uint8_t> kept_individuals_mask(const std::vector<size_t> &kept, size_t row_bytes)
{
    std::vector<uint8_t> mask(row_bytes, 0);
    // Sets both bits of each kept individual at the place its genotype has in a row: i = 5 sets
    // 0x0C in byte 1. The others stay 00. row_bytes must reach the highest kept index.
    for (size_t i : kept) mask[i >> 2] = static_cast<uint8_t>(mask[i >> 2] | (3u << (2 * (i & 3))));
    return mask;
}

// Gives one flag per marker, in marker order. Marker codes are made canonical before the search
// but the list is compared as it stands, so its entries must already be canonical: 23, not X.
std::vector<char> one_copy_markers(const FilterOptions &o, const std::vector<Marker> &markers)
{
    std::vector<char> one(markers.size(), 0);
    if (o.one_copy_chromosomes.empty()) return one;
    const auto &list = o.one_copy_chromosomes;
    for (size_t j = 0; j < markers.size(); j++)
        one[j] = std::find(list.begin(), list.end(), canonical_chromosome(markers[j].chrom)) != list.end();
    return one;
}

// Returns positions in the unfiltered matrix, not in `kept`, because count_one_copy() reads the
// original rows. Only sex code 1 counts as male; an unknown sex keeps two copies.
std::vector<size_t> kept_males(const std::vector<Individual> &individuals, const std::vector<size_t> &kept)
{
    std::vector<size_t> males;
    for (size_t i : kept)
        if (individuals[i].sex == "1") males.push_back(i);
    return males;
}

// Corrects counts that took each homozygous male as two copies by taking one back; heterozygous
// and missing calls change nothing. The males must be among the individuals counted in *c, or the
// counts come out too low.
void count_one_copy(const uint8_t *row, const std::vector<size_t> &males, AlleleCounts *c)
{
    for (size_t i : males) {
        const unsigned code = (row[i >> 2] >> (2 * (i & 3))) & 3u;
        if (code == kHomFirst) c->first--;
        if (code == kHomSecond) c->second--;
    }
}

MarkerVerdict marker_verdict(const FilterOptions &o, const AlleleCounts &c, size_t n_kept)
{
    const FilterOptions off = default_filter_options();
    // Tested before --maf, so a marker failing both is counted once, under --geno.
    if (o.geno < off.geno && static_cast<double>(c.missing) > o.geno * static_cast<double>(n_kept) + kTolerance)
        return MarkerVerdict::geno;
    if (o.maf > off.maf) {
        // The rarer allele may be either one, so the verdict does not depend on which is A1.
        const int64_t minor = c.first < c.second ? c.first : c.second;
        const double total = static_cast<double>(c.first + c.second);
        // With --maf 0.05 and 200 copies, a marker with 10 minor copies stays and one with 9 goes.
        // A marker without a single call has 0 < 0 - tolerance, which is false, hence the separate
        // test for total.
        if (static_cast<double>(minor) < o.maf * total - kTolerance || total == 0) return MarkerVerdict::maf;
    }
    return MarkerVerdict::kept;
}

Status marker_filter_lines(const FilterOptions &o, size_t M, size_t geno_removed, size_t maf_removed,
                           size_t single_allele, std::vector<std::string> *lines)
{
    const FilterOptions off = default_filter_options();
    if (o.geno < off.geno) {
        if (geno_removed == M)
            return Status::error(StatusCode::invalid_input,
                                 "--geno " + format_value(o.geno) + " removes all " + std::to_string(M) + " markers");
        lines->push_back("--geno " + format_value(o.geno) + ": " + std::to_string(geno_removed) + " of " +
                         std::to_string(M) + " markers removed (missing in more than " + percent(o.geno) +
                         " of the individuals)");
    }
    if (o.maf > off.maf) {
        // --maf sees only what --geno left, and its message counts from there: of 1000 markers
        // with 100 gone to --geno, 50 removed reads as 50 of 900.
        if (geno_removed + maf_removed == M)
            return Status::error(StatusCode::invalid_input, "--maf " + format_value(o.maf) + " removes all " +
                                                                std::to_string(M - geno_removed) + " markers left");
        lines->push_back("--maf " + format_value(o.maf) + ": " + std::to_string(maf_removed) + " of " +
                         std::to_string(M - geno_removed) + " markers removed (minor allele frequency below " +
                         format_value(o.maf) + ")");
    }
    // Reported even when both filters are off.
    if (single_allele > 0) lines->push_back(std::to_string(single_allele) + kSingleAlleleTail);
    return Status();
}

bool is_single_allele_line(const std::string &line)
{
    const std::string tail = kSingleAlleleTail;
    // The line must be longer than the tail, since a count stands before it.
    return line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

void gather_individuals(const uint8_t *src, const std::vector<size_t> &kept, uint8_t *dst, size_t dst_bytes)
{
    // The codes are ORed in, so the row must start at zero; this also leaves the padding bits
    // clear. It wipes dst before src is read, so the two must not overlap.
    memset(dst, 0, dst_bytes);
    for (size_t t = 0; t < kept.size(); t++) {
        const size_t i = kept[t];
        const unsigned code = (src[i >> 2] >> (2 * (i & 3))) & 3u;
        // Position t in the new row takes old individual i: with kept = {0, 2, 5}, individual 5
        // moves from byte 1, bits 2-3, to byte 0, bits 4-5.
        dst[t >> 2] = static_cast<uint8_t>(dst[t >> 2] | (code << (2 * (t & 3))));
    }
}

// Takes the block over and returns the kept rows, closed up, in *out. `rows` must be ascending
// without duplicates, or compacting in place would overwrite rows still to be read.
Status keep_rows(ByteBlock block, size_t n_individuals, const std::vector<size_t> &rows,
                 const std::vector<size_t> &kept, ByteBlock *out)
{
    *out = ByteBlock();
    const size_t old_bytes = PackedGenotypes::bytes_per_row(n_individuals);
    const size_t new_bytes = PackedGenotypes::bytes_per_row(kept.size());
    const bool drop_individuals = kept.size() < n_individuals;
    // A mapped block is only read and its kept rows go to fresh memory; any other block is
    // compacted where it lies, without a second matrix.
    const bool in_place = !block.mapped();
    ByteBlock copy;
    if (!in_place) {
        try {
            copy = ByteBlock::anonymous(rows.size() * new_bytes);
        } catch (const std::bad_alloc &) {
            return Status::error(StatusCode::out_of_memory, "cannot allocate " + std::to_string(rows.size() * new_bytes) +
                                                                " bytes for the genotypes kept by the filters");
        }
    }
    const uint8_t *from = static_cast<const ByteBlock &>(block).data();
    uint8_t *to = in_place ? block.data() : copy.data();
    // In place, row t moves to position t <= rows[t] and shrinks, so its
    // new place ends before the next unread row starts.
    std::vector<uint8_t> tmp(new_bytes);
    for (size_t t = 0; t < rows.size(); t++) {
        const uint8_t *src = from + rows[t] * old_bytes;
        uint8_t *dst = to + t * new_bytes;
        if (drop_individuals) {
            // Goes through tmp because row 0 may be its own destination, and gather_individuals()
            // would clear it before reading.
            gather_individuals(src, kept, tmp.data(), new_bytes);
            memcpy(dst, tmp.data(), new_bytes);
        } else if (dst != src) {
            // Here the row width is unchanged, so in place the rows ahead of the first removed
            // marker already lie right and are skipped.
            memmove(dst, src, new_bytes);
        }
    }
    if (in_place) {
        block.shrink(rows.size() * new_bytes);
        *out = std::move(block);
    } else {
        *out = std::move(copy);
    }
    return Status();
}

Status apply_filters(const FilterOptions &options, GenotypeStore *store, FilterReport *report)
{
    *report = FilterReport();
    TARNIX_RETURN_IF_ERROR(check_filter_options(options));
    PackedGenotypes &g = store->genotypes;
    const size_t I = g.n_individuals(), M = g.n_markers();
    // The lists are indexed below with positions from the matrix, so their sizes must agree first.
    if (store->individuals.size() != I || store->markers.size() != M)
        return Status::error(StatusCode::internal, "apply_filters: the store's lists do not match its genotype matrix");

    // 1. --mind over all markers.
    std::vector<int64_t> missing(I, 0);  // counted only when the filter is on
    if (options.mind < default_filter_options().mind)
        for (size_t j = 0; j < M; j++) add_missing_per_individual(g.row(j), I, missing.data());
    std::vector<size_t> kept_ind;
    TARNIX_RETURN_IF_ERROR(keep_individuals(options, missing, M, &kept_ind, &report->lines));
    const size_t I2 = kept_ind.size();
    const bool drop_individuals = I2 < I;

    // 2. and 3. --geno, then --maf, both over the kept individuals; counted
    // through a mask so the matrix is not touched until every decision is made.
    const std::vector<uint8_t> mask = kept_individuals_mask(kept_ind, g.bytes_per_marker());
    std::vector<size_t> kept_mk;
    kept_mk.reserve(M);
    std::vector<char> single_allele;  // per kept marker
    single_allele.reserve(M);
    size_t geno_removed = 0, maf_removed = 0, n_single = 0;
    const std::vector<char> one_copy = one_copy_markers(options, store->markers);
    const std::vector<size_t> males = kept_males(store->individuals, kept_ind);
    for (size_t j = 0; j < M; j++) {
        AlleleCounts c = drop_individuals ? count_alleles_masked(g.row(j), mask.data(), I, I - I2) : count_alleles(g.row(j), I);
        // Must follow the count and precede the verdict, so that both --maf and the single-allele
        // flag see one copy per male.
        if (one_copy[j]) count_one_copy(g.row(j), males, &c);
        const MarkerVerdict v = marker_verdict(options, c, I2);
        if (v == MarkerVerdict::geno) geno_removed++;
        if (v == MarkerVerdict::maf) maf_removed++;
        if (v != MarkerVerdict::kept) continue;
        kept_mk.push_back(j);
        // A marker with no calls at all has both counts at zero and is flagged as well.
        single_allele.push_back(c.first == 0 || c.second == 0);
        n_single += single_allele.back();
    }
    // Removing every marker fails here, before the matrix or the lists are cut down.
    TARNIX_RETURN_IF_ERROR(marker_filter_lines(options, M, geno_removed, maf_removed, n_single, &report->lines));
    const size_t M2 = kept_mk.size();

    if (drop_individuals || M2 < M) {
        ByteBlock kept_block;
        // Hands the bytes over so that keep_rows() may reuse them; g holds no usable matrix until
        // the next line rebuilds it with the new sizes.
        TARNIX_RETURN_IF_ERROR(keep_rows(g.release_bytes(), I, kept_mk, kept_ind, &kept_block));
        g = PackedGenotypes(I2, M2, std::move(kept_block));
        if (drop_individuals) {
            std::vector<Individual> inds;
            inds.reserve(I2);
            // Each index occurs once in kept_ind, so no record is moved from twice.
            for (size_t i : kept_ind) inds.push_back(std::move(store->individuals[i]));
            store->individuals = std::move(inds);
        }
        std::vector<Marker> mks;
        mks.reserve(M2);
        for (size_t j : kept_mk) mks.push_back(std::move(store->markers[j]));
        store->markers = std::move(mks);
    }

    // These indices refer to the filtered store, whereas kept_markers holds the old ones: if
    // markers 0, 3 and 4 are kept and 4 has a single allele, 2 is reported.
    for (size_t j2 = 0; j2 < M2; j2++)
        if (single_allele[j2]) report->monomorphic_markers.push_back(j2);
    report->kept_individuals = std::move(kept_ind);
    report->kept_markers = std::move(kept_mk);
    return Status();
}

}  // namespace tarnix
