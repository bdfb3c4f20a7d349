#include "shard_input.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "allele_counts.h"
#include "input_formats.h"
#include "sex_file.h"
#include "content_hash.h"
#include "job_identity.h"

namespace tarnix {

namespace {

std::string bed_path_for(const MpiJob &job, const InputFormatRow &format, const InputSpec &input)
{
    const char *hook = std::getenv("TARNIX_TEST_MPI_UNREADABLE_RANK");
    if (hook != nullptr && *hook != '\0' && std::atoi(hook) == job.rank())
        return format.genotype_file(input) + ".unreadable-by-test-hook";
    return format.genotype_file(input);
}

// Which individuals and markers the filters keep, decided on this process's
// rows `rows` (input markers [raw.first, raw.first + raw.count)) and counts
// summed over all processes. kept_markers: input positions, whole data.
Status decide_filters(const MpiJob &job, const FilterOptions &o, const PackedGenotypes &rows, MarkerRange raw,
                      const std::vector<Individual> &individuals, const std::vector<Marker> &markers,
                      std::vector<size_t> *kept_ind, std::vector<int64_t> *kept_markers,
                      std::vector<std::string> *lines)
{
    const size_t M0 = markers.size();
    // Counted here, summed over the processes, decided and reported by
    // apply_filters()'s own rules (genotype_filters.h).
    const size_t I = rows.n_individuals();
    std::vector<int64_t> missing(I, 0);
    if (o.mind < default_filter_options().mind) {
        for (size_t j = 0; j < rows.n_markers(); j++) add_missing_per_individual(rows.row(j), I, missing.data());
        TARNIX_RETURN_IF_ERROR(job.sum_counts(missing.data(), missing.size()));
    }
    TARNIX_RETURN_IF_ERROR(keep_individuals(o, missing, M0, kept_ind, lines));
    const size_t I2 = kept_ind->size();
    const std::vector<uint8_t> mask = kept_individuals_mask(*kept_ind, rows.bytes_per_marker());
    std::vector<int64_t> mine;
    // geno removed, maf removed, single-allele markers kept
    std::vector<int64_t> counts(3, 0);
    const std::vector<char> one_copy = one_copy_markers(o, markers);
    const std::vector<size_t> males = kept_males(individuals, *kept_ind);
    for (size_t j = 0; j < rows.n_markers(); j++) {
        AlleleCounts c = I2 < I ? count_alleles_masked(rows.row(j), mask.data(), I, I - I2)
                                : count_alleles(rows.row(j), I);
        if (one_copy[raw.first + j]) count_one_copy(rows.row(j), males, &c);
        const MarkerVerdict v = marker_verdict(o, c, I2);
        if (v == MarkerVerdict::geno) counts[0]++;
        if (v == MarkerVerdict::maf) counts[1]++;
        if (v != MarkerVerdict::kept) continue;
        mine.push_back(static_cast<int64_t>(raw.first + j));
        if (c.first == 0 || c.second == 0) counts[2]++;
    }
    TARNIX_RETURN_IF_ERROR(job.sum_counts(counts.data(), counts.size()));
    TARNIX_RETURN_IF_ERROR(marker_filter_lines(o, M0, static_cast<size_t>(counts[0]), static_cast<size_t>(counts[1]),
                                               static_cast<size_t>(counts[2]), lines));
    // Every process needs every kept position: its range after filtering
    // may reach into rows another process read.
    TARNIX_RETURN_IF_ERROR(job.gather_to_root(mine, kept_markers));
    return job.broadcast(kept_markers);
}

// The .fam and .bim as facts: their counts and digests of every field.
RunIdentity record_identity(const std::string &prefix, const std::vector<Individual> &individuals,
                            const std::vector<Marker> &markers)
{
    RunIdentity id;
    ContentHash fam, bim;
    for (const Individual &x : individuals)
        for (const std::string *f : {&x.fid, &x.iid, &x.father, &x.mother, &x.sex, &x.phenotype}) fam.add_string(*f);
    for (const Marker &x : markers) {
        bim.add_string(x.chrom);
        bim.add_string(x.name);
        bim.add_double(x.cm);
        bim.add_u64(static_cast<uint64_t>(x.pos));
        bim.add_string(x.allele1);
        bim.add_string(x.allele2);
    }
    id.add(prefix + ".fam individuals", std::to_string(individuals.size()));
    id.add_digest(prefix + ".fam", hex_digest(fam.digest()));
    id.add(prefix + ".bim markers", std::to_string(markers.size()));
    id.add_digest(prefix + ".bim", hex_digest(bim.digest()));
    return id;
}

uint64_t rows_digest(const PackedGenotypes &rows)
{
    ContentHash h;
    h.add_u64(rows.n_individuals());
    for (size_t j = 0; j < rows.n_markers(); j++) h.add(rows.row(j), rows.bytes_per_marker());
    return h.digest();
}

// Each process's rows of the .bed against the same rows of rank 0's copy
// (node-local copies out of step, a file replaced while the job started):
// rank 0 reads every share once more, one at a time, and sends the
// digests. Collective.
Status check_share_with_root(const MpiJob &job, const RangeRows &read_rows, const std::string &bed, size_t M0,
                             size_t block, const PackedGenotypes &mine)
{
    std::vector<int64_t> digests;
    Status st;
    if (job.is_root()) {
        for (int r = 0; r < job.size() && st.ok(); r++) {
            if (r == 0) {
                digests.push_back(static_cast<int64_t>(rows_digest(mine)));
                continue;
            }
            const MarkerRange range = shard_range(M0, block, job.size(), r);
            PackedGenotypes theirs;
            st = read_rows(range.first, range.count, &theirs, nullptr);
            if (st.ok()) digests.push_back(static_cast<int64_t>(rows_digest(theirs)));
        }
    }
    TARNIX_RETURN_IF_ERROR(job.agree(st));
    TARNIX_RETURN_IF_ERROR(job.broadcast(&digests));
    const MarkerRange range = shard_range(M0, block, job.size(), job.rank());
    if (digests.size() != static_cast<size_t>(job.size()))
        st = Status::error(StatusCode::internal, "rank 0's digests of the .bed arrived damaged");
    else if (static_cast<uint64_t>(digests[static_cast<size_t>(job.rank())]) != rows_digest(mine))
        st = Status::error(StatusCode::invalid_input,
                           "not the run of rank 0 (" + bed + ": its markers " + std::to_string(range.first + 1) + " to " +
                               std::to_string(range.first + range.count) +
                               " differ from rank 0's copy of the file); every process must be started with the "
                               "same options and inputs");
    return job.agree(st);
}

}  // namespace

Status read_bfile_shard(const MpiJob &job, const InputSpec &input, size_t block, const FilterOptions &filters,
                        const std::string &sex_file, const MarkerVeto &veto, Shard *shard)
{
    *shard = Shard();
    const InputFormatRow &format = input_format_row(input);
    if (format.range == nullptr)
        return Status::error(StatusCode::internal, input.path + ": this format is not read in ranges of markers");
    const RangeReader &reader = *format.range;
    const std::string &prefix = input.path;
    Shard s;
    std::vector<Individual> individuals;
    std::vector<Marker> markers;
    Status st;
    try {
        st = reader.read_individuals(input, &individuals);
        // Before the filters, which count a male's one-copy calls once.
        if (st.ok() && !sex_file.empty()) st = apply_sex_file(sex_file, &individuals, &s.sex_note);
        if (st.ok()) st = reader.read_markers(input, &markers, &s.marker_notes);
    } catch (const std::bad_alloc &) {
        st = Status::error(StatusCode::out_of_memory, prefix + ": no memory for the .fam and .bim records");
    }
    // Every process reads the same text files, so they agree on the counts;
    // they still agree explicitly so that one process's failure ends all.
    TARNIX_RETURN_IF_ERROR(job.agree(st));
    // Before the counts decide how the markers are shared out: a process
    // with another .bim would take other ranges and exchange sums of
    // another size.
    TARNIX_RETURN_IF_ERROR(agree_with_root(job, record_identity(prefix, individuals, markers)));
    const size_t I0 = individuals.size(), M0 = markers.size();
    s.n_individuals_read = I0;
    s.n_markers_read = M0;
    TARNIX_RETURN_IF_ERROR(check_shardable(M0, job.size()));
    const std::string bed = bed_path_for(job, format, input);
    RangeRows read_rows;
    TARNIX_RETURN_IF_ERROR(job.agree(reader.open_rows(input, bed, I0, M0, &read_rows)));

    // First the rows this process would hold if nothing were filtered: with
    // no filter on, they are its final share.
    const MarkerRange raw = shard_range(M0, block, job.size(), job.rank());
    PackedGenotypes rows;
    size_t padded = 0;
    TARNIX_RETURN_IF_ERROR(job.agree(read_rows(raw.first, raw.count, &rows, &padded)));
    TARNIX_RETURN_IF_ERROR(check_share_with_root(job, read_rows, bed, M0, block, rows));
    // The raw ranges cover every row once: their sum is the whole file's.
    int64_t padded_all = static_cast<int64_t>(padded);
    TARNIX_RETURN_IF_ERROR(job.sum_counts(&padded_all, 1));
    if (reader.judge_padding != nullptr)
        TARNIX_RETURN_IF_ERROR(reader.judge_padding(prefix, I0, M0, static_cast<size_t>(padded_all), &s.padding_note));

    std::vector<size_t> kept_ind;
    std::vector<int64_t> kept;
    // Decided on summed counts: the same verdict on every process.
    TARNIX_RETURN_IF_ERROR(decide_filters(job, filters, rows, raw, individuals, markers, &kept_ind, &kept, &s.filter_lines));
    s.n_markers_filtered = kept.size();
    // The veto acts on the whole data's kept markers before they are dealt
    // out, so the shards are laid out on the markers the fit uses.
    std::vector<int64_t> vetoed;
    if (veto) {
        std::vector<Marker> kept_records;
        kept_records.reserve(kept.size());
        for (int64_t j : kept) kept_records.push_back(markers[static_cast<size_t>(j)]);
        std::vector<char> drop;
        st = veto(kept_records, &drop);
        if (st.ok() && drop.size() != kept.size())
            st = Status::error(StatusCode::internal, "read_bfile_shard: the veto did not judge every kept marker");
        TARNIX_RETURN_IF_ERROR(job.agree(st));
        std::vector<int64_t> left;
        left.reserve(kept.size());
        for (size_t t = 0; t < kept.size(); t++) (drop[t] ? vetoed : left).push_back(kept[t]);
        kept = std::move(left);
    }
    const size_t M2 = kept.size(), I2 = kept_ind.size();
    TARNIX_RETURN_IF_ERROR(check_shardable(M2, job.size()));
    s.n_markers_total = M2;
    s.range = shard_range(M2, block, job.size(), job.rank());

    if (M2 == M0 && I2 == I0) {
        s.store.genotypes = std::move(rows);
    } else {
        // Kept markers may have moved to another process: read the span of
        // input rows that holds this process's kept markers, then keep only
        // those rows and the kept individuals' codes.
        rows = PackedGenotypes();
        PackedGenotypes span;
        size_t lo = 0;
        if (s.range.count > 0) {
            lo = static_cast<size_t>(kept[s.range.first]);
            const size_t hi = static_cast<size_t>(kept[s.range.first + s.range.count - 1]) + 1;
            st = read_rows(lo, hi - lo, &span, nullptr);
        }
        TARNIX_RETURN_IF_ERROR(job.agree(st));
        std::vector<size_t> span_rows(s.range.count);
        for (size_t t = 0; t < s.range.count; t++) span_rows[t] = static_cast<size_t>(kept[s.range.first + t]) - lo;
        ByteBlock kept_block;
        TARNIX_RETURN_IF_ERROR(job.agree(keep_rows(span.release_bytes(), I0, span_rows, kept_ind, &kept_block)));
        s.store.genotypes = PackedGenotypes(I2, s.range.count, std::move(kept_block));
    }
    if (I2 != I0 || M2 != M0) {
        std::vector<char> keep_i(I0, 0), keep_m(M0, 0);
        for (size_t i : kept_ind) keep_i[i] = 1;
        for (int64_t j : kept) keep_m[static_cast<size_t>(j)] = 1;
        for (size_t i = 0; i < I0; i++)
            if (!keep_i[i]) s.removed_individuals.push_back(individuals[i]);
        for (int64_t j : vetoed) keep_m[static_cast<size_t>(j)] = 1;  // listed after the filters' removals
        for (size_t j = 0; j < M0; j++)
            if (!keep_m[j]) s.removed_markers.push_back(markers[j]);
        for (int64_t j : vetoed) s.removed_markers.push_back(markers[static_cast<size_t>(j)]);
    }
    s.kept_individuals = kept_ind;
    s.store.individuals.reserve(I2);
    for (size_t i : kept_ind) s.store.individuals.push_back(std::move(individuals[i]));
    s.store.markers.reserve(s.range.count);
    for (size_t t = 0; t < s.range.count; t++)
        s.store.markers.push_back(std::move(markers[static_cast<size_t>(kept[s.range.first + t])]));
    *shard = std::move(s);
    return Status();
}

}  // namespace tarnix
