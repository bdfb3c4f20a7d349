#include "analysis_files.h"

#include <cstdio>
#include <fstream>

#include "atomic_file.h"
#include "barplot_svg.h"
#include "cv_plot_svg.h"
#include "format_number.h"
#include "html_report.h"
#include "matrix_files.h"

namespace tarnix {

namespace {
std::string k_base(const std::string &prefix, int K) { return prefix + "." + std::to_string(K); }
}  // namespace

Status AnalysisFiles::done(const std::string &path, const Status &written)
{
    // A failed write must end every participant here, not leave the others
    // in the next fit's exchanges.
    TARNIX_RETURN_IF_ERROR(peers_.agree(written));
    files_.push_back(path);
    return Status();
}

Status AnalysisFiles::text(const std::string &path, const std::string &content)
{
    return done(path, peers_.is_writer() ? write_file_atomically(path, content) : Status());
}

Status AnalysisFiles::matrix(const std::string &path, const std::vector<double> &values, size_t rows, size_t cols)
{
    return done(path, peers_.is_writer() ? write_matrix(path, values, rows, cols) : Status());
}

Status AnalysisFiles::p_matrix(const std::string &path, const std::vector<double> &local, size_t K)
{
    std::vector<double> all;
    TARNIX_RETURN_IF_ERROR(peers_.gather(local, &all));
    return matrix(path, all, all.size() / K, K);
}

void AnalysisFiles::remove_stale(const std::string &path) const
{
    if (peers_.is_writer()) std::remove(path.c_str());
}

Status AnalysisFiles::run_done(const AnalysisRun &run, const FitResult &fit, size_t n_runs)
{
    if (n_runs > 1) runs_.push_back(fit);
    (void)run;
    return Status();
}

Status AnalysisFiles::k_done(const AnalysisOfK &k, const FitResult &best)
{
    const size_t K = static_cast<size_t>(k.K);
    const size_t I = best.Q.size() / K;
    const std::string base = k_base(req_.out_prefix, k.K);
    if (!cleared_) {
        for (const char *ext : {".summary.tsv", ".admixture.svg", ".cv.svg", ".report.html"})
            remove_stale(req_.out_prefix + ext);
        cleared_ = true;
    }
    // An earlier analysis's runs beyond this one's, and its errors.
    for (size_t r = runs_.size() < 2 ? 1 : runs_.size() + 1;; r++) {
        const std::string rb = base + ".r" + std::to_string(r);
        bool any = false;
        for (const char *ext : {".Q", ".P", ".aligned.Q"}) any = std::ifstream(rb + ext).good() || any;
        if (!any) break;
        for (const char *ext : {".Q", ".P", ".aligned.Q"}) remove_stale(rb + ext);
    }
    if (k.q_se.empty()) {
        remove_stale(base + ".Q_se");
        remove_stale(base + ".Q_bias");
    }

    for (size_t r = 0; r < runs_.size(); r++) {
        const std::string rb = base + ".r" + std::to_string(r + 1);
        TARNIX_RETURN_IF_ERROR(matrix(rb + ".Q", runs_[r].Q, I, K));
        TARNIX_RETURN_IF_ERROR(p_matrix(rb + ".P", runs_[r].P, K));
    }
    runs_.clear();
    TARNIX_RETURN_IF_ERROR(matrix(base + ".Q", best.Q, I, K));
    TARNIX_RETURN_IF_ERROR(p_matrix(base + ".P", best.P, K));
    if (!k.q_se.empty()) TARNIX_RETURN_IF_ERROR(matrix(base + ".Q_se", k.q_se, I, K));
    if (!k.q_bias.empty()) TARNIX_RETURN_IF_ERROR(matrix(base + ".Q_bias", k.q_bias, I, K));
    TARNIX_RETURN_IF_ERROR(text(base + ".aligned.Q", format_q_text(k.aligned_q[k.best])));
    if (k.aligned_q.size() > 1)
        for (size_t r = 0; r < k.aligned_q.size(); r++)
            TARNIX_RETURN_IF_ERROR(text(base + ".r" + std::to_string(r + 1) + ".aligned.Q", format_q_text(k.aligned_q[r])));
    return text(base + ".log", k.log);
}

Status AnalysisFiles::finish(const AnalysisOutcome &out)
{
    const AnalysisOptions &opt = req_.options;
    if (out.per_k.empty()) return Status();

    const ReportTable table = analysis_summary_table(out, opt);
    std::string tsv;
    for (size_t c = 0; c < table.header.size(); c++) tsv += (c ? "\t" : "") + table.header[c];
    tsv += "\n";
    for (const auto &row : table.rows) {
        for (size_t c = 0; c < row.size(); c++) tsv += (c ? "\t" : "") + row[c];
        tsv += "\n";
    }
    TARNIX_RETURN_IF_ERROR(text(req_.out_prefix + ".summary.tsv", tsv));
    if (!opt.report) return Status();

    // Plots: individuals ordered by the K that CV prefers, else the largest.
    BarplotInput bars;
    const std::vector<AnalysisOfK> &ks = out.per_k;
    size_t sort_panel = ks.size() - 1;
    std::vector<CvPoint> cv_points;
    for (size_t x = 0; x < ks.size(); x++) {
        bars.k_values.push_back(ks[x].K);
        bars.q.push_back(ks[x].aligned_q[ks[x].best]);
        if (ks[x].has_cv) {
            cv_points.push_back({ks[x].K, ks[x].cv_error});
            if (ks[x].cv_error < ks[sort_panel].cv_error || !ks[sort_panel].has_cv) sort_panel = x;
        }
    }
    bars.populations = out.populations;
    bars.sort_panel = sort_panel;
    const std::string bar_svg = render_barplot_svg(bars, layout_barplot(bars));
    TARNIX_RETURN_IF_ERROR(text(req_.out_prefix + ".admixture.svg", bar_svg));
    HtmlReportInput html;
    if (!cv_points.empty()) {
        html.cv_svg = render_cv_plot_svg(cv_points);
        TARNIX_RETURN_IF_ERROR(text(req_.out_prefix + ".cv.svg", html.cv_svg));
        html.notes.push_back("Lowest cross-validation error at K=" + std::to_string(ks[sort_panel].K) + " (" +
                             format_number("%.5f", ks[sort_panel].cv_error) + ", " + std::to_string(opt.cv_folds) + "-fold).");
    }
    for (const AnalysisOfK &k : ks)
        if (k.runs.size() > 1)
            html.notes.push_back("K=" + std::to_string(k.K) + ": " + std::to_string(k.runs.size()) + " runs in " +
                                 std::to_string(k.alignment.modes) + " mode" + (k.alignment.modes == 1 ? "" : "s") +
                                 "; the plot shows the best run.");
    html.notes.push_back("Components keep their colour from one K to the next (each K aligned to the one before); "
                         "individuals are grouped by " +
                         std::string(opt.labels_file.empty() ? "family ID (.fam column 1)" : "the labels file") + ".");
    html.title = "tarnix: " + req_.out_prefix;
    html.command = req_.command_line;
    html.admixture_svg = bar_svg;
    html.summary = table;
    return text(req_.out_prefix + ".report.html", render_html_report(html));
}

}  // namespace tarnix
