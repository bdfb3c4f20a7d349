#include "prepared_run.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <new>

#include "data_checks.h"
#include "gl_filters.h"
#include "gl_input.h"
#include "hard_call_data.h"
#include "input_formats.h"
#include "likelihood_data.h"
#include "matrix_files.h"
#include "one_copy.h"
#include "output_set.h"
#include "pop_file.h"
#include "reference_markers.h"
#include "sex_file.h"
#include "text_fields.h"

namespace tarnix {

namespace {

// Genotype likelihoods: read, then --min-ind and --maf on them.
Status load_likelihoods(const RunSpec &spec, LoadedData *data)
{
    ReadReport rr;
    GlStore gl;
    TARNIX_RETURN_IF_ERROR(read_likelihoods(spec.input, &gl, &rr));
    data->individuals_read = gl.n_individuals();
    data->markers_read = gl.n_markers();
    const bool filtering = spec.filters.maf > 0 || spec.filters.min_ind > 0;
    std::vector<Marker> markers;
    if (filtering) markers = gl.markers;
    std::vector<size_t> kept;
    TARNIX_RETURN_IF_ERROR(apply_gl_filters(spec.filters, &gl, &kept, &data->filters));
    if (filtering && kept.size() != markers.size()) {
        std::vector<char> keep(markers.size(), 0);
        for (size_t j : kept) keep[j] = 1;
        for (size_t j = 0; j < markers.size(); j++)
            if (!keep[j]) data->removed_markers.push_back(markers[j]);
    }
    data->kept_individuals.resize(gl.individuals.size());
    for (size_t i = 0; i < data->kept_individuals.size(); i++) data->kept_individuals[i] = i;
    data->markers_total = gl.markers.size();
    data->observed.reset(new LikelihoodData(std::move(gl)));
    data->marker_offset = 0;
    data->notes = rr.notes;
    data->notes.push_back("genotype likelihoods: " + std::to_string(PackedLikelihoods::bytes_per_entry()) +
                          " bytes per individual-site, log-scale 15-bit codes (each value within 0.073 %)");
    return Status();
}

}  // namespace

Status WholeInputLoader::load(const RunSpec &spec, LoadedData *data)
{
    if (spec.input.likelihoods()) return load_likelihoods(spec, data);
    ReadReport rr;
    GenotypeStore store;
    TARNIX_RETURN_IF_ERROR(read_genotypes(spec.input, &store, &rr));
    if (!spec.sex_file.empty()) {
        std::string note;
        TARNIX_RETURN_IF_ERROR(apply_sex_file(spec.sex_file, &store.individuals, &note));
        rr.notes.push_back(note);
    }
    data->individuals_read = store.individuals.size();
    data->markers_read = store.markers.size();
    FilterReport filtered;
    // The records the filters may drop, kept to list them (PREFIX.irem,
    // PREFIX.exclude); no copy when no filter is on.
    FilterOptions f = spec.filters;
    TARNIX_RETURN_IF_ERROR(one_copy_filters(spec.haploid, &f));
    const bool filtering = f.maf > 0 || f.geno < 1 || f.mind < 1;
    std::vector<Individual> individuals;
    std::vector<Marker> markers;
    if (filtering) {
        individuals = store.individuals;
        markers = store.markers;
    }
    TARNIX_RETURN_IF_ERROR(apply_filters(f, &store, &filtered));
    if (filtering && (store.individuals.size() != individuals.size() || store.markers.size() != markers.size())) {
        std::vector<char> keep_i(individuals.size(), 0), keep_m(markers.size(), 0);
        for (size_t i : filtered.kept_individuals) keep_i[i] = 1;
        for (size_t j : filtered.kept_markers) keep_m[j] = 1;
        for (size_t i = 0; i < individuals.size(); i++)
            if (!keep_i[i]) data->removed_individuals.push_back(individuals[i]);
        for (size_t j = 0; j < markers.size(); j++)
            if (!keep_m[j]) data->removed_markers.push_back(markers[j]);
    }
    data->kept_individuals = std::move(filtered.kept_individuals);
    data->markers_total = store.markers.size();
    data->marker_offset = 0;
    data->notes = rr.notes;
    data->filters = filtered.lines;
    data->observed.reset(new HardCallData(std::move(store), input_format_row(spec.input).nothing_observed));
    return Status();
}

namespace {

// The file a user would look into for the genotypes.
std::string genotype_file(const InputSpec &input) { return input_format_row(input).genotype_file(input); }

// Where --haploid finds who is male, for its log line and its errors.
std::string sex_origin(const RunSpec &spec)
{
    if (!spec.sex_file.empty()) return "sex 1 or M in " + spec.sex_file;
    return input_format_row(spec.input).sex_origin(spec.input.path);
}

// Data in which every genotype is missing (a VCF whose FORMAT has no GT,
// for one) would fit nothing and write the random start as a result.
Status check_observed(const RunSpec &spec, const LoadedData &d, Combiner &peers)
{
    ExactSum any;
    any.add(d.observed->holds_an_observation() ? 1.0 : 0.0);
    TARNIX_RETURN_IF_ERROR(peers.combine(&any, 1));
    if (any.value() > 0) return Status();
    return no_observed_genotype(genotype_file(spec.input), d.observed->n_individuals(), d.markers_total,
                                d.observed->why_nothing_observed());
}

// Drops the markers whose `row` is negative.
Status drop_markers(const std::vector<int64_t> &row, LoadedData *data)
{
    std::vector<size_t> keep;
    for (size_t j = 0; j < row.size(); j++)
        if (row[j] >= 0) keep.push_back(j);
    return data->observed->keep_markers(keep);
}

// P from an earlier run's file. With the .bim of that run beside it, rows
// are matched to this input's markers by name and alleles (a swapped pair
// takes 1 - P, markers the reference cannot vouch for are dropped and
// counted); without one, the rows must be this input's markers in order.
Status read_reference_p(const RunSpec &spec, const std::string &p_file, PreparedRun *run)
{
    LoadedData &d = run->data;
    const size_t K = static_cast<size_t>(spec.fit.K);
    const std::string bim = reference_bim_of(p_file, spec.fit.K);
    if (bim.empty()) {
        std::vector<double> all_p;
        TARNIX_RETURN_IF_ERROR(read_matrix(p_file, d.markers_total, K, &all_p));
        const auto first = all_p.begin() + static_cast<std::ptrdiff_t>(d.marker_offset * K);
        run->start.P.assign(first, first + static_cast<std::ptrdiff_t>(d.observed->n_markers() * K));
        // Nothing names the rows: prepare_run() checks them against the study.
        run->unverified_p_bim = reference_bim_name(p_file, spec.fit.K);
        return Status();
    }
    ReferenceMatch match;
    TARNIX_RETURN_IF_ERROR(match_reference(bim, d.observed->markers(), &match));
    std::vector<double> ref_p;
    TARNIX_RETURN_IF_ERROR(read_matrix(p_file, match.reference_markers, K, &ref_p));
    const size_t M = d.observed->n_markers();
    if (match.dropped() == M) return no_reference_match(p_file, bim);
    if (match.dropped() > 0) {
        // A sharded run's blocks are laid out on the markers as read: its
        // loader drops what the reference lacks before dealing them out.
        if (M != d.markers_total)
            return Status::error(StatusCode::internal, bim + ": " + std::to_string(match.dropped()) +
                                                           " markers of this process's share do not match the "
                                                           "reference after the whole data were matched");
        for (size_t j = 0; j < M; j++)
            if (match.row[j] < 0) d.removed_markers.push_back(d.observed->markers()[j]);
        TARNIX_RETURN_IF_ERROR(drop_markers(match.row, &d));
        d.markers_total = d.observed->n_markers();
    }
    run->start.P.reserve(d.observed->n_markers() * K);
    run->reference_bim = bim;
    run->reference = match;
    for (size_t j = 0; j < M; j++) {
        if (match.row[j] < 0) continue;
        const double *p = &ref_p[static_cast<size_t>(match.row[j]) * K];
        for (size_t k = 0; k < K; k++) run->start.P.push_back(match.swapped[j] ? 1.0 - p[k] : p[k]);
    }
    return Status();
}

// Start values, projection and supervision: small files every participant
// reads itself; of a P file each keeps only its markers' rows.
Status read_starts(const RunSpec &spec, PreparedRun *run)
{
    const LoadedData &d = run->data;
    const size_t I = d.observed->n_individuals(), K = static_cast<size_t>(spec.fit.K);
    // A Q or P of this program's is read only when its set is whole.
    for (const std::string *file : {&spec.init_q, &spec.init_p, &spec.project})
        if (!file->empty()) TARNIX_RETURN_IF_ERROR(check_group_member(*file));
    if (!spec.init_q.empty()) {
        TARNIX_RETURN_IF_ERROR(read_matrix(spec.init_q, I, K, &run->start.Q));
        run->have_start = true;
    }
    const std::string p_file = !spec.project.empty() ? spec.project : spec.init_p;
    if (!p_file.empty()) {
        TARNIX_RETURN_IF_ERROR(read_reference_p(spec, p_file, run));
        if (!spec.project.empty()) run->fit.fix_p = true;
        run->have_start = true;
    }
    if (!spec.supervised.empty()) {
        // One line per individual of the input's .fam, as ADMIXTURE reads
        // it; the filters' removals are dropped here.
        PopAssignment pa;
        TARNIX_RETURN_IF_ERROR(read_pop_file(spec.supervised, d.individuals_read, &pa));
        if (d.kept_individuals.size() == I && I != d.individuals_read) {
            std::vector<int> kept(I);
            for (size_t i = 0; i < I; i++) kept[i] = pa.component[d.kept_individuals[i]];
            pa.component = std::move(kept);
        }
        if (pa.names.size() > K)
            return Status::error(StatusCode::usage, "--K " + std::to_string(K) + " is less than the " +
                                                        std::to_string(pa.names.size()) + " populations named in " +
                                                        spec.supervised);
        run->fit.fixed_component = pa.component;
        run->supervised_names = pa.names;
    }
    return Status();
}

}  // namespace

Status prepare_run(const RunSpec &spec, DataLoader &loader, Combiner &peers, RunConsole *console, PreparedRun *run)
{
    *run = PreparedRun();
    run->fit = spec.fit;
    TARNIX_RETURN_IF_ERROR(loader.load(spec, &run->data));
    if (run->data.observed == nullptr) return Status::error(StatusCode::internal, "prepare_run: the loader gave no data");
    const LoadedData &d = run->data;
    run->fit.store_marker_offset = d.marker_offset;
    // What the filters did, as one process reports it before the reference
    // drops what it lacks.
    const size_t filtered = d.reference_matched ? d.markers_filtered : d.markers_total;
    const size_t removed_markers = d.removed_markers.size() - (d.reference_matched ? d.whole_reference.dropped() : 0);
    char line[512];
    std::snprintf(line, sizeof line, "data: %zu individuals, %zu markers read; %zu individuals, %zu markers kept\n",
                  d.individuals_read, d.markers_read, d.observed->n_individuals(), filtered);
    std::string lines = line;
    for (const auto &n : d.notes) lines += "note: " + n + "\n";
    for (const auto &n : d.filters)
        if (spec.project.empty() || !is_single_allele_line(n)) lines += "filter: " + n + "\n";
    // Where the removals are listed; a line of its own, since the filter
    // lines are the same whatever the output's name.
    std::string lists;
    if (!d.removed_individuals.empty())
        lists += std::to_string(d.removed_individuals.size()) + " individuals in " + spec.out_prefix + ".irem";
    if (removed_markers > 0)
        lists += (lists.empty() ? "" : ", ") + std::to_string(removed_markers) + " markers in " +
                 spec.out_prefix + ".exclude";
    if (!lists.empty()) lines += "removed by the filters: " + lists + "\n";
    const size_t I = d.observed->n_individuals();
    const int k_max = spec.analysis.k_values.empty() ? spec.fit.K : spec.analysis.k_values.back();
    const std::string k_warning = k_versus_individuals_warning(k_max, I);
    if (!k_warning.empty()) lines += "warning: " + k_warning + "\n";
    console->print(lines);
    run->log += lines;
    TARNIX_RETURN_IF_ERROR(check_observed(spec, d, peers));
    if (!spec.haploid.empty()) {
        std::vector<std::string> chromosomes;
        const std::string origin = sex_origin(spec);
        Status st = parse_haploid(spec.haploid, &chromosomes);
        if (st.ok()) st = d.observed->mark_one_copy(chromosomes, genotype_file(spec.input), origin, &run->fit);
        TARNIX_RETURN_IF_ERROR(peers.agree(st));
        // Each participant marked its own markers; the line counts all.
        const auto &marked = run->fit.marker_one_copy, &males = run->fit.individual_one_copy;
        ExactSum count;
        count.add(static_cast<double>(std::count(marked.begin(), marked.end(), 1)));
        TARNIX_RETURN_IF_ERROR(peers.combine(&count, 1));
        const std::string summary = one_copy_summary(chromosomes, origin, std::count(males.begin(), males.end(), 1),
                                                     static_cast<size_t>(count.value()));
        console->print(summary);
        run->log += summary;
    }

    Status st;
    try {
        st = read_starts(spec, run);
    } catch (const std::bad_alloc &) {
        st = Status::error(StatusCode::out_of_memory, "no memory for the start values");
    }
    TARNIX_RETURN_IF_ERROR(peers.agree(st));
    if (!run->unverified_p_bim.empty()) {
        const std::string p_file = !spec.project.empty() ? spec.project : spec.init_p;
        std::string line;
        TARNIX_RETURN_IF_ERROR(d.observed->judge_unnamed_p_rows(run->start.P, static_cast<size_t>(spec.fit.K), peers,
                                                                p_file, run->unverified_p_bim, !spec.project.empty(),
                                                                &line));
        console->print(line);
        run->log += line;
    }
    if (!run->reference_bim.empty()) {
        ReferenceMatch &m = run->reference;
        if (d.reference_matched) {
            // Matched whole before the markers were dealt out.
            m = d.whole_reference;
        } else {
            // Each participant matched its own markers; the log counts all.
            ExactSum counts[2];
            counts[0].add(static_cast<double>(m.row.size()));
            counts[1].add(static_cast<double>(m.n_swapped));
            TARNIX_RETURN_IF_ERROR(peers.combine(counts, 2));
            m.row.resize(static_cast<size_t>(counts[0].value()));
            m.n_swapped = static_cast<size_t>(counts[1].value());
        }
        std::string line = m.describe(run->reference_bim);
        if (m.dropped() > 0) line.insert(line.size() - 1, " (listed in " + spec.out_prefix + ".exclude)");
        console->print(line);
        run->log += line;
    }
    if (!spec.supervised.empty()) {
        std::string s = "supervised: " + spec.supervised + ":";
        for (size_t c = 0; c < run->supervised_names.size(); c++)
            s += " " + run->supervised_names[c] + "=component " + std::to_string(c + 1);
        s += "\n";
        console->print(s);
        run->log += s;
    }
    return Status();
}

}  // namespace tarnix
