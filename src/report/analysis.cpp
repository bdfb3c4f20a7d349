#include "analysis.h"

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

#include "atomic_file.h"
#include "barplot_svg.h"
#include "cross_validation.h"
#include "cv_plot_svg.h"
#include "hard_calls.h"
#include "html_report.h"
#include "matrix_files.h"
#include "population_labels.h"

namespace tarnix {

namespace {

std::string fmt(const char *f, double v)
{
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// Every iteration of a fit into its K's log.
class LogProgress : public ProgressSink {
  public:
    explicit LogProgress(std::string *log) : log_(log) {}
    void iteration(const IterationReport &r) override
    {
        *log_ += iteration_line(r);
    }
    void note(const std::string &line) override { *log_ += line + "\n"; }

  private:
    std::string *log_;
};

AncestryMatrix as_matrix(const std::vector<double> &q, size_t I, size_t K)
{
    AncestryMatrix m(I, K);
    m.values = q;
    return m;
}

// splitmix64 stream for the bootstrap's marker draws: fixed by the seed and
// the replicate, so a replicate is the same whatever the thread count.
class DrawStream {
  public:
    DrawStream(uint64_t seed, uint64_t replicate) : x_(seed * 0x9e3779b97f4a7c15ULL + replicate * 0xd1b54a32d192ed03ULL) {}
    uint64_t below(uint64_t n)
    {
        uint64_t z = (x_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        return static_cast<uint64_t>((static_cast<unsigned __int128>(z) * n) >> 64);
    }

  private:
    uint64_t x_;
};

// The files of the analysis. Under a sharded run only the writer writes,
// and every participant then learns whether that worked, so a failed write
// ends all of them here instead of leaving the others in the next fit's
// exchanges; the list of files is the same everywhere.
class OutputFiles {
  public:
    OutputFiles(Combiner &peers, AnalysisOutcome *out) : peers_(peers), out_(out) {}

    Status text(const std::string &path, const std::string &content)
    {
        return done(path, peers_.is_writer() ? write_file_atomically(path, content) : Status());
    }
    Status matrix(const std::string &path, const std::vector<double> &values, size_t rows, size_t cols)
    {
        return done(path, peers_.is_writer() ? write_matrix(path, values, rows, cols) : Status());
    }
    // P of this participant's markers, gathered in marker order.
    Status p_matrix(const std::string &path, const std::vector<double> &local, size_t K)
    {
        std::vector<double> all;
        TARNIX_RETURN_IF_ERROR(peers_.gather(local, &all));
        return matrix(path, all, all.size() / K, K);
    }

  private:
    Status done(const std::string &path, const Status &written)
    {
        TARNIX_RETURN_IF_ERROR(peers_.agree(written));
        out_->files.push_back(path);
        return Status();
    }
    Combiner &peers_;
    AnalysisOutcome *out_;
};

struct KState {
    AnalysisOfK result;
    std::vector<AncestryMatrix> q_runs;  // every run's Q
    std::vector<double> best_p;
    std::string log;
};

Status cross_validate(const GenotypeStore &store, const AnalysisRequest &req, const FitResult &best, Combiner &peers,
                      KState *ks, AnalysisSink *sink)
{
    const int V = req.options.cv_folds;
    const uint64_t seed = req.fit.seed;  // the same folds for every K and repeat
    FitOptions fo = req.fit;
    fo.K = ks->result.K;
    StartValues start{best.Q, best.P};
    // The store may be one shard of the data: its rows are these markers
    // of the whole data, and the folds and sums are keyed to them.
    const size_t first = req.fit.store_marker_offset + req.fit.marker_begin;
    ExactSum totals[2];  // deviance and masked genotypes, over every fold and participant
    ThreadPool pool(fo.threads);
    const auto t0 = std::chrono::steady_clock::now();
    for (int v = 0; v < V; v++) {
        const FoldMaskedRows fold_rows(store.genotypes, first, seed, V, v);
        const HardCalls fold_calls(fold_rows);
        FitResult r;
        TARNIX_RETURN_IF_ERROR(fit(fold_calls, fo, &start, &r, nullptr));
        const FoldDeviance fd =
            fold_deviance(store.genotypes, first, req.fit.block_markers, seed, V, v, r.Q, r.P, fo.K, &pool);
        if (!fd.finite)
            return Status::error(StatusCode::internal, "CV fold " + std::to_string(v + 1) + " of K=" +
                                                           std::to_string(fo.K) + ": the deviance is not finite");
        // Counts are exact in double far beyond any data set's size.
        ExactSum fold[2] = {fd.deviance, ExactSum()};
        fold[1].add(static_cast<double>(fd.entries));
        TARNIX_RETURN_IF_ERROR(peers.combine(fold, 2));
        const double d = fold[0].value();
        const int64_t n = static_cast<int64_t>(fold[1].value());
        totals[0].add(fold[0]);
        totals[1].add(fold[1]);
        ks->log += "CV fold " + std::to_string(v + 1) + "/" + std::to_string(V) + ": " + std::to_string(n) +
                   " genotypes masked, refit in " + std::to_string(r.iterations) + " iterations, " +
                   fmt("%.2f", r.seconds) + "s, mean deviance " + fmt("%.5f", n > 0 ? d / static_cast<double>(n) : 0) +
                   "\n";
    }
    ks->result.has_cv = true;
    const double entries = totals[1].value();
    ks->result.cv_error = entries > 0 ? totals[0].value() / entries : 0;
    ks->result.cv_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string line = "CV error (K=" + std::to_string(fo.K) + "): " + fmt("%.5f", ks->result.cv_error);
    const double plain = ks->result.runs[ks->result.best].seconds;
    const std::string cost = "CV (K=" + std::to_string(fo.K) + "): " + std::to_string(V) + " folds in " +
                             fmt("%.2f", ks->result.cv_seconds) + "s, " +
                             fmt("%.2f", plain > 0 ? ks->result.cv_seconds / plain : 0) + " x the best run's fit";
    ks->log += line + "\n" + cost + "\n";
    sink->line(line);
    sink->line(cost);
    return Status();
}

Status bootstrap(const GenotypeStore &store, const AnalysisRequest &req, const FitResult &best, KState *ks,
                 const std::string &path, AnalysisSink *sink, OutputFiles *files)
{
    const int B = req.options.bootstrap;
    const size_t I = store.individuals.size(), M = store.genotypes.n_markers();
    const size_t K = static_cast<size_t>(ks->result.K);
    FitOptions fo = req.fit;
    fo.K = ks->result.K;
    const AncestryMatrix point = as_matrix(best.Q, I, K);
    std::vector<double> sum(I * K, 0.0), sumsq(I * K, 0.0);
    const auto t0 = std::chrono::steady_clock::now();
    for (int b = 0; b < B; b++) {
        // Markers drawn with replacement; each replicate starts from the
        // point estimate (its P rows follow the drawn markers).
        DrawStream draw(req.fit.seed, static_cast<uint64_t>(b));
        std::vector<size_t> drawn(M);
        StartValues start;
        start.Q = best.Q;
        start.P.resize(M * K);
        for (size_t j = 0; j < M; j++) {
            const size_t src = static_cast<size_t>(draw.below(M));
            drawn[j] = src;
            std::copy(best.P.begin() + static_cast<std::ptrdiff_t>(src * K),
                      best.P.begin() + static_cast<std::ptrdiff_t>((src + 1) * K),
                      start.P.begin() + static_cast<std::ptrdiff_t>(j * K));
        }
        const PickedCallRows rep_rows(store.genotypes, std::move(drawn));
        const HardCalls rep_calls(rep_rows);
        FitResult r;
        TARNIX_RETURN_IF_ERROR(fit(rep_calls, fo, &start, &r, nullptr));
        // Started at the point estimate a replicate rarely swaps components,
        // but one that did would inflate every error, so it is aligned first.
        const AncestryMatrix q = as_matrix(r.Q, I, K);
        const AncestryMatrix aligned = reorder_columns(q, match_columns(point, q));
        for (size_t x = 0; x < I * K; x++) {
            sum[x] += aligned.values[x];
            sumsq[x] += aligned.values[x] * aligned.values[x];
        }
    }
    ks->result.bootstrap_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::vector<double> se(I * K, 0.0);
    for (size_t x = 0; x < I * K; x++) {
        const double mean = sum[x] / B;
        const double var = B > 1 ? (sumsq[x] - B * mean * mean) / (B - 1) : 0.0;
        se[x] = std::sqrt(std::max(0.0, var));
    }
    TARNIX_RETURN_IF_ERROR(files->matrix(path, se, I, K));
    const std::string line = "bootstrap (K=" + std::to_string(ks->result.K) + "): " + std::to_string(B) +
                             " replicates over markers in " + fmt("%.2f", ks->result.bootstrap_seconds) +
                             "s; standard errors of Q in " + path;
    ks->log += line + "\n";
    sink->line(line);
    return Status();
}

std::string tsv_number(double v, const char *f) { return fmt(f, v); }

}  // namespace

Status run_analysis(const GenotypeStore &store, const AnalysisRequest &req, AnalysisSink *sink, AnalysisOutcome *out)
{
    *out = AnalysisOutcome();
    const AnalysisOptions &opt = req.options;
    const size_t I = store.individuals.size();
    LocalCombiner single;
    Combiner &peers = req.fit.combiner != nullptr ? *req.fit.combiner : single;
    // A bootstrap replicate draws markers from the whole data, which a
    // shard does not hold; front-ends refuse it before reading.
    if (req.fit.combiner != nullptr && opt.bootstrap > 0)
        return Status::error(StatusCode::internal, "run_analysis: bootstrap asked of a sharded store");
    OutputFiles files(peers, out);

    // Groups for the plots, checked before any fit so that a bad labels
    // file fails at once.
    std::vector<IndividualId> ids;
    for (const Individual &ind : store.individuals) ids.push_back({ind.fid, ind.iid});
    std::vector<std::string> populations = populations_from_fid(ids);
    if (!opt.labels_file.empty())
        TARNIX_RETURN_IF_ERROR(peers.agree(read_population_labels(opt.labels_file, ids, &populations)));

    std::string plan = "analysis: K =";
    for (size_t x = 0; x < opt.k_values.size(); x++) plan += (x ? ", " : " ") + std::to_string(opt.k_values[x]);
    plan += "; " + std::to_string(opt.reps) + (opt.reps == 1 ? " run" : " runs") + " per K (seeds " +
            std::to_string(req.fit.seed) +
            (opt.reps > 1 ? " to " + std::to_string(req.fit.seed + static_cast<uint64_t>(opt.reps - 1)) : "") + ")";
    if (opt.cv_folds > 0) plan += "; " + std::to_string(opt.cv_folds) + "-fold cross-validation";
    if (opt.bootstrap > 0) plan += "; " + std::to_string(opt.bootstrap) + " bootstrap replicates";
    plan += "; plots grouped by " + (opt.labels_file.empty() ? std::string("family ID") : opt.labels_file);
    sink->line(plan);

    std::vector<KState> states;
    for (int K : opt.k_values) {
        KState ks;
        ks.result.K = K;
        ks.log = req.log_header + plan + "\nthis log: K = " + std::to_string(K) + "\n";
        const size_t k = static_cast<size_t>(K);
        const std::string base = req.out_prefix + "." + std::to_string(K);
        FitResult best;
        for (int rep = 1; rep <= opt.reps; rep++) {
            FitOptions fo = req.fit;
            fo.K = K;
            fo.seed = req.fit.seed + static_cast<uint64_t>(rep - 1);
            ks.log += "run " + std::to_string(rep) + " of " + std::to_string(opt.reps) + ", seed " +
                      std::to_string(fo.seed) + "\n";
            LogProgress progress(&ks.log);
            FitResult r;
            TARNIX_RETURN_IF_ERROR(fit(store, fo, req.start, &r, &progress));
            AnalysisRun run{K, rep, fo.seed, r.loglik, r.seconds, r.iterations, r.converged};
            ks.result.runs.push_back(run);
            char b[256];
            std::snprintf(b, sizeof b, "K=%d run %d (seed %" PRIu64 "): log-likelihood %.6f, %d iterations%s, %.2fs",
                          K, rep, fo.seed, r.loglik, r.iterations, r.converged ? "" : " (not converged)", r.seconds);
            ks.log += std::string(b) + "\n";
            sink->line(b);
            if (opt.reps > 1) {
                const std::string rb = base + ".r" + std::to_string(rep);
                TARNIX_RETURN_IF_ERROR(files.matrix(rb + ".Q", r.Q, I, k));
                TARNIX_RETURN_IF_ERROR(files.p_matrix(rb + ".P", r.P, k));
            }
            ks.q_runs.push_back(as_matrix(r.Q, I, k));
            if (rep == 1 || r.loglik > best.loglik) {
                ks.result.best = static_cast<size_t>(rep - 1);
                best = std::move(r);
            }
        }
        TARNIX_RETURN_IF_ERROR(files.matrix(base + ".Q", best.Q, I, k));
        TARNIX_RETURN_IF_ERROR(files.p_matrix(base + ".P", best.P, k));

        ks.result.alignment = align_repeats(ks.q_runs, ks.result.best, opt.mode_threshold);
        if (opt.reps > 1) {
            std::string line = "K=" + std::to_string(K) + ": best run " + std::to_string(ks.result.best + 1) + "; " +
                               std::to_string(ks.result.alignment.modes) + " mode" +
                               (ks.result.alignment.modes == 1 ? "" : "s") + " (runs with G' >= " +
                               fmt("%g", opt.mode_threshold) + "); G' to the best run:";
            for (double s : ks.result.alignment.similarity) line += " " + fmt("%.4f", s);
            ks.log += line + "\n";
            sink->line(line);
        }
        if (opt.cv_folds > 0) TARNIX_RETURN_IF_ERROR(cross_validate(store, req, best, peers, &ks, sink));
        if (opt.bootstrap > 0) TARNIX_RETURN_IF_ERROR(bootstrap(store, req, best, &ks, base + ".Q_se", sink, &files));
        ks.best_p.clear();
        states.push_back(std::move(ks));
    }

    // Colours across K: each K's best run chained to the one before; every
    // repeat follows its K's best run.
    std::vector<AncestryMatrix> best_q;
    for (const KState &ks : states) best_q.push_back(ks.q_runs[ks.result.best]);
    const std::vector<std::vector<size_t>> chain = chain_across_k(best_q);
    std::vector<AncestryMatrix> aligned_best;
    for (size_t x = 0; x < states.size(); x++) {
        KState &ks = states[x];
        ks.result.chain_order = chain[x];
        const std::string base = req.out_prefix + "." + std::to_string(ks.result.K);
        for (size_t r = 0; r < ks.q_runs.size(); r++) {
            const std::vector<size_t> order = compose_orders(ks.result.alignment.orders[r], chain[x]);
            const AncestryMatrix a = reorder_columns(ks.q_runs[r], order);
            if (r == ks.result.best) {
                TARNIX_RETURN_IF_ERROR(files.text(base + ".aligned.Q", format_q_text(a)));
                aligned_best.push_back(a);
            }
            if (ks.q_runs.size() > 1) {
                const std::string path = base + ".r" + std::to_string(r + 1) + ".aligned.Q";
                TARNIX_RETURN_IF_ERROR(files.text(path, format_q_text(a)));
            }
        }
        TARNIX_RETURN_IF_ERROR(files.text(base + ".log", ks.log));
    }

    // The summary table: one row per run.
    ReportTable table;
    table.header = {"K", "rep", "seed", "loglik", "iterations", "seconds", "converged", "best", "similarity", "mode"};
    if (opt.cv_folds > 0) table.header.push_back("cv_error");
    for (const KState &ks : states)
        for (size_t r = 0; r < ks.result.runs.size(); r++) {
            const AnalysisRun &run = ks.result.runs[r];
            std::vector<std::string> row = {std::to_string(run.K), std::to_string(run.rep), std::to_string(run.seed),
                                            tsv_number(run.loglik, "%.6f"), std::to_string(run.iterations),
                                            tsv_number(run.seconds, "%.3f"), run.converged ? "yes" : "no",
                                            r == ks.result.best ? "yes" : "no",
                                            tsv_number(ks.result.alignment.similarity[r], "%.6f"),
                                            std::to_string(ks.result.alignment.mode[r] + 1)};
            // CV refits start from the best run, so the error belongs to it.
            if (opt.cv_folds > 0) row.push_back(r == ks.result.best ? tsv_number(ks.result.cv_error, "%.5f") : "NA");
            table.rows.push_back(row);
        }
    std::string tsv;
    for (size_t c = 0; c < table.header.size(); c++) tsv += (c ? "\t" : "") + table.header[c];
    tsv += "\n";
    for (const auto &row : table.rows) {
        for (size_t c = 0; c < row.size(); c++) tsv += (c ? "\t" : "") + row[c];
        tsv += "\n";
    }
    const std::string summary_path = req.out_prefix + ".summary.tsv";
    TARNIX_RETURN_IF_ERROR(files.text(summary_path, tsv));

    for (KState &ks : states) out->per_k.push_back(ks.result);
    if (!opt.report) return Status();

    // Plots: individuals ordered by the K that CV prefers, else the largest.
    BarplotInput bars;
    size_t sort_panel = states.size() - 1;
    std::vector<CvPoint> cv_points;
    for (size_t x = 0; x < states.size(); x++) {
        bars.k_values.push_back(states[x].result.K);
        if (states[x].result.has_cv) {
            cv_points.push_back({states[x].result.K, states[x].result.cv_error});
            if (states[x].result.cv_error < states[sort_panel].result.cv_error || !states[sort_panel].result.has_cv)
                sort_panel = x;
        }
    }
    bars.q = aligned_best;
    bars.populations = populations;
    bars.sort_panel = sort_panel;
    const std::string bar_svg = render_barplot_svg(bars, layout_barplot(bars));
    const std::string bar_path = req.out_prefix + ".admixture.svg";
    TARNIX_RETURN_IF_ERROR(files.text(bar_path, bar_svg));
    HtmlReportInput html;
    if (!cv_points.empty()) {
        html.cv_svg = render_cv_plot_svg(cv_points);
        const std::string cv_path = req.out_prefix + ".cv.svg";
        TARNIX_RETURN_IF_ERROR(files.text(cv_path, html.cv_svg));
        html.notes.push_back("Lowest cross-validation error at K=" + std::to_string(states[sort_panel].result.K) + " (" +
                             fmt("%.5f", states[sort_panel].result.cv_error) + ", " +
                             std::to_string(opt.cv_folds) + "-fold).");
    }
    for (const KState &ks : states)
        if (ks.result.runs.size() > 1)
            html.notes.push_back("K=" + std::to_string(ks.result.K) + ": " + std::to_string(ks.result.runs.size()) +
                                 " runs in " + std::to_string(ks.result.alignment.modes) + " mode" +
                                 (ks.result.alignment.modes == 1 ? "" : "s") + "; the plot shows the best run.");
    html.notes.push_back("Components keep their colour from one K to the next (each K aligned to the one before); "
                         "individuals are grouped by " +
                         std::string(opt.labels_file.empty() ? "family ID (.fam column 1)" : "the labels file") + ".");
    html.title = "tarnix: " + req.out_prefix;
    html.command = req.command_line;
    html.admixture_svg = bar_svg;
    html.summary = table;
    const std::string html_path = req.out_prefix + ".report.html";
    TARNIX_RETURN_IF_ERROR(files.text(html_path, render_html_report(html)));
    return Status();
}

}  // namespace tarnix
