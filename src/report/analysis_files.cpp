/*
 * Writes the results of fits over several K to disk as text matrices, plots and one HTML page. For
 * a K, run_done keeps the fits of repeated runs, k_done writes them with the best run as a group
 * that its log completes, and finish then builds the summary, figures and page, taking in earlier
 * recorded K. Content passes through put on the writer, and done then shares the outcome with the
 * other participants and adds the path to files_. While group_ is set, put stages a file in it;
 * otherwise the file is written by itself. run_done must come before the k_done of its K, which
 * empties runs_, and finish comes last because the page lists what files_ holds.
 */
#include "analysis_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "analysis_results.h"
#include "atomic_file.h"
#include "barplot_svg.h"
#include "cv_plot_svg.h"
#include "format_number.h"
#include "heatmap_svg.h"
#include "html_report.h"
#include "matrix_files.h"
#include "output_set.h"
#include "svg_png.h"

namespace tarnix {

namespace {
std::string k_base(const std::string &prefix, int K) { return prefix + "." + std::to_string(K); }

// Ends the group being written when the function that began it returns.
struct GroupScope {
    // Points at the owner's pointer, not at the OutputSet, because both users of this scope
    // declare it before they open the group.
    std::unique_ptr<OutputSet> *group;
    explicit GroupScope(std::unique_ptr<OutputSet> *g) : group(g) {}
    // After a commit the pointer is already null and this does nothing. On an early return it
    // drops the uncommitted group, so that a later put cannot add to it.
    ~GroupScope() { group->reset(); }
};

// Whether K is one of the figure's panels.
bool drawn(const FigureOptions &figure, int K)
{
    // An empty plot_k selects every K.
    return figure.plot_k.empty() || std::find(figure.plot_k.begin(), figure.plot_k.end(), K) != figure.plot_k.end();
}
constexpr size_t kNotDrawn = static_cast<size_t>(-1);

// The page lies beside its files, so it links them by name alone.
std::string file_name(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    // "out/run.3.Q" gives "run.3.Q"; a path without a slash is returned whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
// The bootstrap errors of k's best run with their columns in the plot's
// colours, as aligned_q[best] has them.
AncestryMatrix aligned_se(const AnalysisOfK &k)
{
    const size_t K = static_cast<size_t>(k.K);
    // The number of individuals follows from the size: 300 errors at K=3 make 100 rows.
    AncestryMatrix se(k.q_se.size() / K, K);
    se.values = k.q_se;
    // q_se has the columns of the best run's own Q. The run's order and the K's chain order are
    // combined into one reordering, the same one that finish applies to the Fst table.
    return reorder_columns(se, compose_orders(k.alignment.orders[k.best], k.chain_order));
}
}  // namespace

// The path is recorded once all participants agree that the write worked, so a file whose write
// failed stays out of files_. A file of a group is recorded when it is staged, ahead of the
// commit, which puts the group's log or page after its other files.
Status AnalysisFiles::done(const std::string &path, const Status &written)
{
    // A failed write must end every participant here, not leave the others
    // in the next fit's exchanges.
    TARNIX_RETURN_IF_ERROR(peers_.agree(written));
    files_.push_back(path);
    return Status();
}

Status AnalysisFiles::put(const std::string &path, const std::string &content)
{
    // group_ is null outside a group, as for the K's record or a summary without a report, and the
    // file is then written atomically by itself.
    return group_ ? group_->add(path, content) : write_file_atomically(path, content);
}

// Participants other than the writer bring an ok status to done, so they still join the agreement
// and learn of the writer's failure. Their content is not used and may be empty.
Status AnalysisFiles::text(const std::string &path, const std::string &content)
{
    return done(path, peers_.is_writer() ? put(path, content) : Status());
}

// A rendering error is not returned on the spot but carried into done. Returning early would leave
// the other participants waiting in the agreement.
Status AnalysisFiles::png(const std::string &path, const std::string &svg)
{
    Status st;
    if (peers_.is_writer()) {
        std::string bytes;
        st = render_svg_png(svg, kFigureDpi, path, &bytes);
        if (st.ok()) st = put(path, bytes);
    }
    return done(path, st);
}

Status AnalysisFiles::matrix(const std::string &path, const std::vector<double> &values, size_t rows, size_t cols)
{
    // Formatting is left to the writer; the others pass an empty string that is not written.
    return text(path, peers_.is_writer() ? format_matrix(values, rows, cols) : std::string());
}

Status AnalysisFiles::commit(const std::string &marker, const std::string &content)
{
    // Taking the group out of the member leaves group_ null whether the commit works or fails, so
    // the next put writes a file of its own. The writer must have a group open here; elsewhere the
    // pointer is null and is not followed.
    std::unique_ptr<OutputSet> group = std::move(group_);
    return done(marker, peers_.is_writer() ? group->commit(content) : Status());
}

// The gather is collective, so it runs outside any is_writer test. The row count comes from the
// gathered values, since `local` covers just this participant's markers: shares of 400, 400 and
// 200 markers at K=2 gather to 2000 values, thus 1000 rows.
Status AnalysisFiles::p_matrix(const std::string &path, const std::vector<double> &local, size_t K)
{
    std::vector<double> all;
    TARNIX_RETURN_IF_ERROR(peers_.gather(local, &all));
    return matrix(path, all, all.size() / K, K);
}

// On the writer a group must be open, as group_ is used without a test. The removal waits for the
// commit, so a group that fails leaves the old file where it was.
void AnalysisFiles::remove_stale(const std::string &path) const
{
    if (peers_.is_writer()) group_->remove_on_commit(path);
}

Status AnalysisFiles::run_done(const AnalysisRun &run, const FitResult &fit, size_t n_runs)
{
    // A single run is not kept, since k_done receives it as `best`. runs_ therefore holds either
    // nothing or the repeats in the order they finished, which gives them their numbers r1, r2 and
    // so on.
    if (n_runs > 1) runs_.push_back(fit);
    (void)run;
    return Status();
}

// Opens the group, schedules the removal of stale files, stages the K's own files, commits them
// with the log and then records the result. Any error returns at once, and the scope drops what
// was staged.
Status AnalysisFiles::k_done(const AnalysisOfK &k, const FitResult &best)
{
    const size_t K = static_cast<size_t>(k.K);
    const size_t I = best.Q.size() / K;
    const std::string base = k_base(req_.out_prefix, k.K);
    // Marks where this K's paths begin in files_, so that record_result can cut them out.
    const size_t first_file = files_.size();
    // The K's files are one group, completed by its log; a group that
    // failed goes (with its temporaries) as this returns.
    const GroupScope scope(&group_);
    // The log's path is the group's marker, and the commit below supplies its content. On the
    // other participants group_ stays null.
    if (peers_.is_writer()) group_.reset(new OutputSet(base + ".log"));
    // These files describe several K at once, so they go with the first K's group and not again
    // with later ones, which cleared_ ensures.
    if (!cleared_) {
        // The report first: it completes that group, which must not read
        // as whole while its files go.
        for (const char *ext :
             {".report.html", ".summary.tsv", ".admixture.svg", ".admixture.png", ".cv.svg", ".cv.png"})
            remove_stale(req_.out_prefix + ext);
        cleared_ = true;
    }
    // An earlier analysis's runs beyond this one's, and its errors.
    for (size_t r = runs_.size() < 2 ? 1 : runs_.size() + 1;; r++) {
        // The scan starts at the first run number this analysis does not write: r4 after three
        // kept runs, r1 when none were kept. One of the three files is enough for a number to
        // count, and the first number with none of them ends the scan.
        const std::string rb = base + ".r" + std::to_string(r);
        bool any = false;
        for (const char *ext : {".Q", ".P", ".aligned.Q"}) any = std::ifstream(rb + ext).good() || any;
        if (!any) break;
        for (const char *ext : {".Q", ".P", ".aligned.Q"}) remove_stale(rb + ext);
    }
    // The matrix is written further down and its two figures by finish, so a K without
    // correlations would otherwise keep three files of an earlier fit.
    if (k.corres.empty())
        for (const char *ext : {".corres", ".corres.svg", ".corres.png"}) remove_stale(base + ext);
    if (k.q_se.empty()) {
        remove_stale(base + ".Q_se");
        remove_stale(base + ".Q_bias");
    }

    // Empty for a K with one run, which therefore gets no .r1 files. Names count from 1, so
    // runs_[0] becomes .r1.
    for (size_t r = 0; r < runs_.size(); r++) {
        const std::string rb = base + ".r" + std::to_string(r + 1);
        TARNIX_RETURN_IF_ERROR(matrix(rb + ".Q", runs_[r].Q, I, K));
        TARNIX_RETURN_IF_ERROR(p_matrix(rb + ".P", runs_[r].P, K));
    }
    // The next K's run_done calls must find this empty, or its files would include runs of this K.
    // The stale scan above has already used the count.
    runs_.clear();
    // Q, P, Q_se and Q_bias keep the column order of the fit itself; the .aligned.Q files have the
    // order of the plots.
    TARNIX_RETURN_IF_ERROR(matrix(base + ".Q", best.Q, I, K));
    TARNIX_RETURN_IF_ERROR(p_matrix(base + ".P", best.P, K));
    if (!k.q_se.empty()) TARNIX_RETURN_IF_ERROR(matrix(base + ".Q_se", k.q_se, I, K));
    if (!k.corres.empty()) {
        // evalAdmix's matrix: one row per individual in .fam order, NA
        // where a correlation is undefined (the diagonal).
        std::string t;
        // Ten characters per value cover a sign, "0.", six decimals and the separator, as in
        // "-0.012345" and a tab. A thousand individuals thus reserve about 10 MB.
        t.reserve(I * I * 10);
        for (size_t i = 0; i < I; i++)
            for (size_t l = 0; l < I; l++) {
                const double v = k.corres[i * I + l];
                t += std::isnan(v) ? std::string("NA") : format_number("%.6f", v);
                t += l + 1 < I ? '\t' : '\n';
            }
        TARNIX_RETURN_IF_ERROR(text(base + ".corres", t));
    }
    if (!k.q_bias.empty()) TARNIX_RETURN_IF_ERROR(matrix(base + ".Q_bias", k.q_bias, I, K));
    TARNIX_RETURN_IF_ERROR(text(base + ".aligned.Q", format_q_text(k.aligned_q[k.best])));
    // With one run, PREFIX.K.aligned.Q already holds its matrix, so numbered copies start at two
    // runs.
    if (k.aligned_q.size() > 1)
        for (size_t r = 0; r < k.aligned_q.size(); r++)
            TARNIX_RETURN_IF_ERROR(text(base + ".r" + std::to_string(r + 1) + ".aligned.Q", format_q_text(k.aligned_q[r])));
    // The log must come after every other file of the group, because its commit is what completes
    // them. It also leaves group_ null, so the record below becomes a file of its own.
    TARNIX_RETURN_IF_ERROR(commit(base + ".log", k.log));
    // After the commit: the record's digests are of the files in place.
    return record_result(k, first_file);
}

// Without identity facts a later analysis could not match the record, so none is written.
Status AnalysisFiles::record_result(const AnalysisOfK &k, size_t first_file)
{
    if (req_.identity.facts.empty() || !peers_.is_writer()) return Status();
    std::string record;
    // Copied before text() adds the record's own path, so the record does not list itself. With
    // first_file 7 and 12 paths in files_, it lists the last five.
    const std::vector<std::string> written(files_.begin() + static_cast<std::ptrdiff_t>(first_file), files_.end());
    TARNIX_RETURN_IF_ERROR(result_text(k, req_.identity, written, &record));
    return text(result_path(req_.out_prefix, k.K), record);
}

// Returns a reference to one of its two arguments, so both must outlive its use. Without an
// identity, off the writer, or when no earlier K qualifies, that is `out` itself and *merged stays
// as it was.
const AnalysisOutcome &AnalysisFiles::with_earlier_results(const AnalysisOutcome &out, AnalysisOutcome *merged)
{
    if (req_.identity.facts.empty() || !peers_.is_writer()) return out;
    std::vector<int> have;
    for (const AnalysisOfK &k : out.per_k) have.push_back(k.K);
    EarlierResults earlier = read_earlier_results(req_.out_prefix, req_.identity, have, out.ids.size(),
                                                  req_.options.mode_threshold);
    // Stored before the early return, so that notes() can explain omitted records even when no
    // earlier K is taken in.
    notes_ = earlier.notes;
    if (earlier.per_k.empty()) return out;
    for (const AnalysisOfK &k : earlier.per_k) earlier_k_.push_back(k.K);
    earlier_files_ = earlier.files;
    *merged = out;
    for (AnalysisOfK &k : earlier.per_k) merged->per_k.push_back(std::move(k));
    // Colours are chained from one neighbour to the next, and finish takes the last entry as the
    // largest K, so the order matters: K 3 and 5 of this run with earlier 2 and 4 become 2, 3, 4,
    // 5.
    std::stable_sort(merged->per_k.begin(), merged->per_k.end(),
                     [](const AnalysisOfK &a, const AnalysisOfK &b) { return a.K < b.K; });
    // The colours chained over the K of the page, as one analysis of them
    // all would have them.
    for (size_t x = 0; x < merged->per_k.size(); x++)
        chain_colours(x == 0 ? nullptr : &merged->per_k[x - 1], &merged->per_k[x]);
    return *merged;
}

// Merges in earlier K, writes the summary, then draws the bar plot, whose layout also orders the
// heatmaps, collects the page's notes, sections and file list, and commits the page last. An
// outcome without any K writes nothing.
Status AnalysisFiles::finish(const AnalysisOutcome &this_run)
{
    const AnalysisOptions &opt = req_.options;
    if (this_run.per_k.empty()) return Status();
    AnalysisOutcome merged;
    // `out` may refer to `merged`, which is why that is a local of this function and declared
    // first.
    const AnalysisOutcome &out = with_earlier_results(this_run, &merged);
    // Taken before this function writes anything, so it holds the files of the single K. The
    // summary and figures written below reach files_ but not this list, and are picked out of
    // files_ at the end.
    std::vector<std::string> listed = files_;
    listed.insert(listed.end(), earlier_files_.begin(), earlier_files_.end());

    const ReportTable table = analysis_summary_table(out, opt);
    std::string tsv;
    for (size_t c = 0; c < table.header.size(); c++) tsv += (c ? "\t" : "") + table.header[c];
    tsv += "\n";
    for (const auto &row : table.rows) {
        for (size_t c = 0; c < row.size(); c++) tsv += (c ? "\t" : "") + row[c];
        tsv += "\n";
    }
    const std::string report = req_.out_prefix + ".report.html";
    const GroupScope scope(&group_);
    // The summary, the plots and the report are one group, completed by the
    // report; without a report the summary is a file of its own.
    if (opt.report && peers_.is_writer()) group_.reset(new OutputSet(report, MarkerFormat::html));
    TARNIX_RETURN_IF_ERROR(text(req_.out_prefix + ".summary.tsv", tsv));
    if (!opt.report) return Status();

    // Plots: individuals ordered by the K that CV prefers, else the largest.
    BarplotInput bars;
    const std::vector<AnalysisOfK> &ks = out.per_k;
    // Starts at the last K, which stands if no K has a cross-validation error.
    size_t sort_panel = ks.size() - 1;
    std::vector<CvPoint> cv_points;
    // Every mode of each K's runs gets a panel, the major mode first (as
    // pong lays them out); a K whose runs agree gets one panel.
    std::vector<size_t> first_panel(ks.size(), kNotDrawn);
    for (size_t x = 0; x < ks.size(); x++) {
        if (ks[x].has_cv) {
            cv_points.push_back({ks[x].K, ks[x].cv_error});
            // The second test lets the first K with an error replace a default that has none.
            // Errors of 0.61, 0.55 and 0.58 for K 2, 3 and 4 start from K=4 and settle on K=3. If
            // any K has an error, sort_panel ends on one that has.
            if (ks[x].cv_error < ks[sort_panel].cv_error || !ks[sort_panel].has_cv) sort_panel = x;
        }
        // Skipped after the cross-validation step, so a K left out of the figure still counts in
        // the comparison of errors.
        if (!drawn(opt.figure, ks[x].K)) continue;
        const std::vector<ModeSummary> modes = summarize_modes(ks[x]);
        // "Major" only for a mode with more runs than any other: of runs
        // that all differ, or of two modes alike in size, none is.
        const bool has_major = modes.size() > 1 && modes[0].runs.size() > modes[1].runs.size();
        // Panels and K do not match one to one. With one mode at K=2, two at K=3 and one at K=4,
        // the first panels are 0, 1 and 3.
        first_panel[x] = bars.k_values.size();
        for (size_t m = 0; m < modes.size(); m++) {
            const ModeSummary &mode = modes[m];
            bars.k_values.push_back(ks[x].K);
            bars.q.push_back(ks[x].aligned_q[mode.representative]);
            // The bootstrap ran around the best run only.
            bars.se.push_back(mode.representative == ks[x].best && !ks[x].q_se.empty() ? aligned_se(ks[x])
                                                                                       : AncestryMatrix());
            // Number 0 and an empty caption mark a K with a single panel. They are still pushed,
            // because k_values, q, se, modes and captions must stay parallel, one entry per panel.
            if (modes.size() == 1) {
                bars.modes.push_back(0);
                bars.captions.push_back("");
                continue;
            }
            // The number comes from the alignment's mode index, raised by one, and not from the
            // panel's position m.
            const int number = static_cast<int>(ks[x].alignment.mode[mode.representative]) + 1;
            bars.modes.push_back(number);
            bars.captions.push_back(
                "K=" + std::to_string(ks[x].K) + ", mode " + std::to_string(number) +
                (m == 0 && has_major ? " (major)" : "") + ": " + std::to_string(mode.runs.size()) + " of " +
                std::to_string(ks[x].runs.size()) + " runs, mean log-likelihood " + format_number("%.1f", mode.mean_loglik) +
                (m == 0 ? ""
                        : ", G\xE2\x80\xB2 " + format_number("%.3f", mode.gprime_to_major) +
                              (has_major ? " to the major mode" : " to the first mode drawn")) +
                "; drawn: run " + std::to_string(mode.representative + 1));
        }
    }
    // Individuals in the order of the K that CV prefers, else of the
    // largest; of a K drawn, since the order is read off a panel.
    size_t order_from = sort_panel;
    // There is no break, so the last drawn K wins: if cross-validation prefers K=5 but only 2 and
    // 3 are drawn, the order comes from K=3.
    if (first_panel[order_from] == kNotDrawn)
        for (size_t x = 0; x < ks.size(); x++)
            if (first_panel[x] != kNotDrawn) order_from = x;
    // Reached when plot_k names none of the K at hand. It must come before first_panel[order_from]
    // is used, which would then be kNotDrawn and no valid index.
    if (bars.k_values.empty()) return Status::error(StatusCode::internal, "the figure has no K to draw");
    bars.populations = out.populations;
    bars.ids = out.ids;
    bars.sort_panel = first_panel[order_from];
    bars.figure = opt.figure;
    for (size_t x = 0; x < ks.size(); x++)
        if (opt.sort_k > 0 && ks[x].K == opt.sort_k && first_panel[x] != kNotDrawn) {
            // A requested order replaces the one chosen above, provided its K is drawn.
            // sort_component counts from 1 and the plot from 0, so sort_k 3 with sort_component 2
            // selects K=3's first panel and component index 1.
            bars.sort_panel = first_panel[x];
            bars.sort_component = static_cast<size_t>(opt.sort_component - 1);
        }
    // Kept in a variable because the heatmaps and the group means below use the same order of
    // individuals and the same groups.
    const BarplotLayout layout = layout_barplot(bars);
    const std::string bar_svg = render_barplot_svg(bars, layout);
    TARNIX_RETURN_IF_ERROR(text(req_.out_prefix + ".admixture.svg", bar_svg));
    TARNIX_RETURN_IF_ERROR(png(req_.out_prefix + ".admixture.png", bar_svg));
    HtmlReportInput html;
    // The note uses sort_panel and not order_from, so it names the K with the lowest error even
    // when that K is not drawn.
    if (!cv_points.empty()) {
        html.cv_svg = render_cv_plot_svg(cv_points);
        TARNIX_RETURN_IF_ERROR(text(req_.out_prefix + ".cv.svg", html.cv_svg));
        TARNIX_RETURN_IF_ERROR(png(req_.out_prefix + ".cv.png", html.cv_svg));
        // "Lowest" only of K compared.
        html.notes.push_back((cv_points.size() > 1 ? "Lowest cross-validation error at K=" : "Cross-validation error at K=") +
                             std::to_string(ks[sort_panel].K) + " (" + format_number("%.5f", ks[sort_panel].cv_error) +
                             ", " + std::to_string(opt.cv_folds) + "-fold)" +
                             (cv_points.size() > 1 ? "." : "; no other K was compared."));
    }
    // The wording has three cases. Five runs in one mode show the best run, five runs in five
    // modes show every run, and five runs in two modes show the best run of each mode.
    for (const AnalysisOfK &k : ks)
        if (k.runs.size() > 1 && drawn(opt.figure, k.K))
            html.notes.push_back("K=" + std::to_string(k.K) + ": " + std::to_string(k.runs.size()) + " runs in " +
                                 std::to_string(k.alignment.modes) + " mode" + (k.alignment.modes == 1 ? "" : "s") +
                                 (k.alignment.modes == 1                ? "; the plot shows the best run."
                                  : k.alignment.modes == k.runs.size() ? "; no two runs agree: the plot shows each "
                                                                          "run, the best first."
                                                                        : "; the plot shows each mode's best run, the "
                                                                          "largest mode first."));
    if (!earlier_k_.empty()) {
        std::string ks_text;
        for (int K : earlier_k_) ks_text += (ks_text.empty() ? "" : ", ") + std::to_string(K);
        html.notes.push_back("K = " + ks_text + " from earlier runs under this prefix with the same input and settings "
                             "(their PREFIX.K.result).");
    }
    html.notes.push_back("Components keep their colour from one K to the next (each K aligned to the one before). " +
                         out.grouping);
    ReportSection divergence{"Divergence between components (Fst)", "fst", {}, "", {}};
    divergence.notes.push_back(
        "Hudson's Fst between every pair of estimated populations, from the best run's allele frequencies P "
        "(ratio of averages over markers; Bhatia et al. 2013). Components are numbered as in the legend; the log "
        "of each K has the same values in ADMIXTURE's layout, in the column order of PREFIX.K.Q.");
    for (const AnalysisOfK &k : ks) {
        if (k.fst.empty()) continue;
        const size_t K = static_cast<size_t>(k.K);
        // Maps a component's number in the legend to its column in the fit, whose order k.fst has.
        // With o = {2, 0, 1} at K=3, the cell in row 1, column 2 reads fst[2 * 3 + 0].
        const std::vector<size_t> o = compose_orders(k.alignment.orders[k.best], k.chain_order);
        ReportTable t;
        t.caption = "K=" + std::to_string(k.K);
        t.header.push_back("");
        for (size_t c = 0; c < K; c++) t.header.push_back(std::to_string(c + 1));
        for (size_t a = 0; a < K; a++) {
            std::vector<std::string> row = {std::to_string(a + 1)};
            for (size_t b = 0; b < K; b++) row.push_back(a == b ? "" : format_number("%.3f", k.fst[o[a] * K + o[b]]));
            t.rows.push_back(row);
        }
        divergence.tables.push_back(t);
    }
    // Left out when no K has Fst values, so the page has no empty section.
    if (!divergence.tables.empty()) html.sections.push_back(divergence);
    // Runs over the merged list, so an earlier K that has correlations is drawn again here in the
    // order of the present bar plot.
    for (const AnalysisOfK &k : ks) {
        if (k.corres.empty()) continue;
        ReportSection fit{"Goodness of fit, K=" + std::to_string(k.K), "eval-" + std::to_string(k.K), {}, "", {}};
        fit.notes.push_back(
            "Correlation of residuals between individuals (evalAdmix's measure) for the best run, individuals in the "
            "bar plot's order. Near 0 where the model fits; a block of positive correlation within a group marks "
            "structure the K components do not capture. Every value is in PREFIX.K.corres.");
        fit.svg = render_heatmap_svg(k.corres, layout, k.K);
        // The heatmap as a figure of its own, beside the bar plot's.
        const std::string heat = k_base(req_.out_prefix, k.K) + ".corres";
        TARNIX_RETURN_IF_ERROR(text(heat + ".svg", fit.svg));
        TARNIX_RETURN_IF_ERROR(png(heat + ".png", fit.svg));
        const std::vector<double> means = group_mean_correlation(k.corres, layout);
        const size_t G = layout.groups.size();
        // One group would give a table with a single cell, so it is skipped.
        if (G > 1) {
            ReportTable t;
            t.caption = "Mean correlation of residuals per pair of groups, K=" + std::to_string(k.K);
            t.header.push_back("");
            for (const GroupSpan &g : layout.groups) t.header.push_back(g.name);
            for (size_t a = 0; a < G; a++) {
                std::vector<std::string> row = {layout.groups[a].name};
                // A pair of groups appears once, below or on the diagonal; cells above it are left
                // blank. A mean that is not a number is shown as NA.
                for (size_t b = 0; b < G; b++)
                    row.push_back(b > a ? "" : std::isnan(means[a * G + b]) ? "NA" : format_number("%.4f", means[a * G + b]));
                t.rows.push_back(row);
            }
            fit.tables.push_back(t);
        }
        html.sections.push_back(fit);
    }
    if (opt.bootstrap > 0) {
        ReportSection errors{"Bootstrap standard errors", "bootstrap", {}, "", {}};
        errors.notes.push_back(
            "Standard errors of the best run's Q from " + std::to_string(opt.bootstrap) +
            " bootstrap replicates over markers: the mean over each group's individuals, per component (numbered as "
            "in the legend). Each bar's tooltip gives its own; PREFIX.K.Q_se has every one in the column order of "
            "PREFIX.K.Q.");
        // Names in order of first appearance. Each comes from at least one individual, so with one
        // error row per individual the count n below cannot be zero.
        std::vector<std::string> groups;
        for (const std::string &p : out.populations)
            if (std::find(groups.begin(), groups.end(), p) == groups.end()) groups.push_back(p);
        for (const AnalysisOfK &k : ks) {
            if (k.q_se.empty()) continue;
            // Reordered so that column c + 1 is the component with that number in the legend,
            // unlike PREFIX.K.Q_se, which keeps the fit's order.
            const AncestryMatrix se = aligned_se(k);
            ReportTable t;
            t.caption = "K=" + std::to_string(k.K);
            t.header = {"population", "individuals"};
            for (size_t c = 0; c < se.components; c++) t.header.push_back(std::to_string(c + 1));
            for (const std::string &g : groups) {
                std::vector<double> sum(se.components, 0.0);
                size_t n = 0;
                // Row i of the errors and populations[i] must be the same individual. Three
                // members with errors 0.01, 0.02 and 0.03 give a mean of 0.0200.
                for (size_t i = 0; i < se.individuals; i++)
                    if (out.populations[i] == g) {
                        n++;
                        for (size_t c = 0; c < se.components; c++) sum[c] += se.at(i, c);
                    }
                // Individuals without a population name share the empty name, which the table
                // shows as "all".
                std::vector<std::string> row = {g.empty() ? "all" : g, std::to_string(n)};
                for (double v : sum) row.push_back(format_number("%.4f", v / static_cast<double>(n)));
                t.rows.push_back(row);
            }
            errors.tables.push_back(t);
        }
        html.sections.push_back(errors);
    }
    // Every file of the analysis beside the page, by K, in the order written.
    for (const AnalysisOfK &k : ks) {
        const std::string base = k_base(req_.out_prefix, k.K);
        const std::string group = "K=" + std::to_string(k.K);
        // The dot after K is part of the comparison; without it, K=1 would also claim the files of
        // K=10, such as PREFIX.10.Q.
        for (const std::string &f : listed)
            // PREFIX.K.result is the analysis's own record, not a result.
            if (f.compare(0, base.size() + 1, base + ".") == 0 && f != result_path(req_.out_prefix, k.K))
                html.files.push_back({group, file_name(f)});
    }
    // Takes the summary and the figures by their endings, which the files written by k_done do not
    // have; the heatmaps are thus listed here too. The size test keeps size() - 4 from wrapping
    // around on a short path.
    for (const std::string &f : files_)
        if (f.size() > 4 && (f.compare(f.size() - 4, 4, ".svg") == 0 || f.compare(f.size() - 4, 4, ".png") == 0 ||
                             f.compare(f.size() - 4, 4, ".tsv") == 0))
            html.files.push_back({"all K", file_name(f)});
    html.title = "tarnix: " + req_.out_prefix;
    html.command = req_.command_line;
    html.admixture_svg = bar_svg;
    html.summary = table;
    // Completes the group, so the page must be rendered after all its files are staged. The page
    // is not in its own file list, as its path is recorded only here.
    return commit(report, peers_.is_writer() ? render_html_report(html) : std::string());
}

}  // namespace tarnix
