#include "analysis.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>

#include "cross_validation.h"
#include "divergence.h"
#include "format_number.h"
#include "population_labels.h"
#include "thread_pool.h"

namespace tarnix {

namespace {

// The progress lines of every fit of an analysis, held to one per
// `seconds` so that many short iterations, or fits side by side, do not
// flood the terminal. Safe to call from every fit's thread.
class ProgressLines {
  public:
    ProgressLines(AnalysisSink *sink, double seconds) : sink_(sink), seconds_(seconds) {}
    // `fit` names the fit: "K=3 run 1 of 2", "K=3 CV fold 2 of 5".
    void offer(const std::string &fit, const IterationReport &r)
    {
        std::lock_guard<std::mutex> hold(mu_);
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && std::chrono::duration<double>(now - last_).count() < seconds_) return;
        shown_ = true;
        last_ = now;
        sink_->progress("progress: " + fit + ", iteration " + std::to_string(r.iteration) + ", log-likelihood " +
                        format_number("%.6f", r.loglik));
    }

  private:
    AnalysisSink *sink_;
    const double seconds_;
    std::mutex mu_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_;
};

// Every iteration of a fit into its log text (`log` may be null), its
// progress to `progress` (may be null) under the name `fit`, and the
// caller's word on whether to go on.
class LogProgress : public ProgressSink {
  public:
    LogProgress(std::string *log, const std::function<Status()> &keep_going, ProgressLines *progress = nullptr,
                std::string fit = std::string())
        : log_(log), keep_going_(keep_going), progress_(progress), fit_(std::move(fit))
    {
    }
    Status keep_going() override { return keep_going_ ? keep_going_() : Status(); }
    void iteration(const IterationReport &r) override
    {
        if (log_ != nullptr) *log_ += iteration_line(r);
        if (progress_ != nullptr) progress_->offer(fit_, r);
    }
    void note(const std::string &line) override
    {
        if (log_ != nullptr) *log_ += line + "\n";
    }

  private:
    std::string *log_;
    const std::function<Status()> &keep_going_;
    ProgressLines *progress_;
    const std::string fit_;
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
    // The two factors differ, so that neighbouring pairs start apart: seed 1 with replicate 0 and
    // seed 0 with replicate 1 would share a stream if the two were simply added.
    DrawStream(uint64_t seed, uint64_t replicate) : x_(seed * 0x9e3779b97f4a7c15ULL + replicate * 0xd1b54a32d192ed03ULL) {}
    // Gives a number from 0 to n - 1. The state moves on by a fixed step at each call and the
    // shifts and multiplications scramble a copy of it, so the draws depend on the number of
    // earlier calls and on nothing else.
    uint64_t below(uint64_t n)
    {
        uint64_t z = (x_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        // Takes the top 64 bits of the 128-bit product, which scales z from the full 64-bit range
        // down to below n. With n = 10, z = 2^63 gives 5 and the largest z gives 9. A 64-bit
        // product would lose just the bits wanted here.
        return static_cast<uint64_t>((static_cast<unsigned __int128>(z) * n) >> 64);
    }

  private:
    uint64_t x_;
};

// A K's results while its runs go on; the best run's whole result is
// kept for CV, bootstrap and the sink.
struct KState {
    AnalysisOfK result;
    // Its Q and P are the columns as fitted, not yet in the colours shared across K. Fst, the
    // residuals, CV and the bootstrap all read them in that order.
    FitResult best;
};

// A stop asked for by the caller, or a fit's failure, seen by every fit
// running beside it, so that none runs on to its end after another stopped.
class SharedStop {
  public:
    explicit SharedStop(const std::function<Status()> &ask) : ask_(ask) {}
    Status keep_going()
    {
        std::lock_guard<std::mutex> hold(mu_);
        if (stopped_.ok() && ask_) stopped_ = ask_();
        return stopped_;
    }
    void fail(const Status &st)
    {
        std::lock_guard<std::mutex> hold(mu_);
        if (stopped_.ok()) stopped_ = st;
    }

  private:
    const std::function<Status()> &ask_;
    std::mutex mu_;
    Status stopped_;
};

// How many of a stage's `jobs` fits (a K's runs, or its CV folds, whose
// data are `masked`) run at once. Side by side, each fit's passes run on one
// worker without waiting for another, and a worker whose fit has ended
// helps the others, so small data, whose passes are too short to spread
// evenly over the workers, gain a tenth; each fit beyond the first costs
// its own state (and mask), so large data fit one at a time. A sharded
// run's processes must take their fits in one order, so it does too.
size_t fits_at_once(const ObservedData &data, const AnalysisRequest &req, int K, size_t jobs, bool masked)
{
    const AnalysisDefaults d = analysis_defaults();
    const size_t workers = static_cast<size_t>(req.fit.pool->workers());
    if (req.fit.combiner != nullptr || jobs < 2 || workers < 2) return 1;
    const double I = static_cast<double>(data.n_individuals()), M = static_cast<double>(data.n_markers());
    const double per_fit = (masked ? M * std::ceil(I / 8) : 0.0) + d.fit_state_copies * (I + M) * K * sizeof(double);
    const size_t extra = static_cast<size_t>(d.side_by_side_bytes / std::max(per_fit, 1.0));
    return std::min(std::min(jobs, workers), 1 + extra);
}

// A fit to run beside others; it stops when `keep_going` says so.
using FitJob = std::function<Status(const std::function<Status()> &keep_going)>;

// Runs job(j, keep) for j < n: when width > 1 side by side on `pool`,
// `width` at a time, every job's `keep` seeing the caller's stop and the
// first failure; otherwise one after another on this thread, up to the
// first failure.
void run_fits(ThreadPool *pool, size_t n, size_t width, const std::function<Status()> &keep_going,
              const std::function<Status(size_t, const std::function<Status()> &)> &job)
{
    if (width <= 1) {
        for (size_t j = 0; j < n; j++)
            if (!job(j, keep_going).ok()) return;
        return;
    }
    SharedStop stop(keep_going);
    const std::function<Status()> keep = [&stop] { return stop.keep_going(); };
    pool->run_jobs(
        n, width,
        [&](size_t j, int) {
            const Status st = job(j, keep);
            if (!st.ok()) stop.fail(st);
        },
        // Asked on the thread that started the fits too, while it has none
        // of its own (Python answers only there); the answer is latched, and
        // the fits see it at their next iteration.
        [&stop] { static_cast<void>(stop.keep_going()); });
}

// One fold's refit and the deviance of its masked genotypes.
struct FoldOutcome {
    Status status;
    FitResult fit;
    FoldDeviance deviance;
    std::string log;  // the refit's heading and iteration lines
};

// `beside`: jobs run on the pool next to the folds when they are refitted
// side by side (the next K's runs); otherwise left to the caller.
Status cross_validate(const ObservedData &data, const AnalysisRequest &req, const FitResult &best, Combiner &peers,
                      KState *ks, AnalysisSink *sink, ProgressLines *progress, std::vector<FitJob> *beside)
{
    const int V = req.options.cv_folds;
    const uint64_t seed = req.fit.seed;  // the same folds for every K and repeat
    FitOptions fo = req.fit;
    fo.K = ks->result.K;
    if (req.options.refit_tol >= 0) fo.tol = req.options.refit_tol;
    const StartValues start{best.Q, best.P};
    // The store may be one shard of the data: its rows are these markers
    // of the whole data, and the folds and sums are keyed to them.
    const size_t first = req.fit.store_marker_offset + req.fit.marker_begin;
    ExactSum totals[2];  // deviance and masked genotypes, over every fold and participant
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<FoldOutcome> folds(static_cast<size_t>(V));
    auto refit = [&](size_t fold, const std::function<Status()> &keep) -> Status {
        const int v = static_cast<int>(fold);
        FoldOutcome &o = folds[fold];
        const std::string name = "CV fold " + std::to_string(v + 1) + " of " + std::to_string(V);
        o.log = name + ", started from the best run\n";
        LogProgress watch(&o.log, keep, progress, "K=" + std::to_string(fo.K) + " " + name);
        const FoldChoice choice{first, seed, V, v};
        o.status = data.fit_fold(choice, fo, &start, &o.fit, &watch);
        if (!o.status.ok()) return o.status;
        o.deviance = data.fold_error(choice, req.fit.block_markers, o.fit.Q, o.fit.P, fo.K, fo.pool);
        return Status();
    };
    const size_t width = fits_at_once(data, req, fo.K, (beside != nullptr ? beside->size() : 0) + folds.size(), true);
    const size_t n_beside = width > 1 && beside != nullptr ? beside->size() : 0;
    // The other jobs first: a K's runs start from random values and are the
    // longest to fit, and the folds fill in around them.
    run_fits(fo.pool, n_beside + folds.size(), width, req.keep_going,
             [&](size_t j, const std::function<Status()> &keep) {
                 if (j >= n_beside) return refit(j - n_beside, keep);
                 // A failure of the next K's run is its K's to report, after
                 // this K has ended: it does not stop the folds.
                 static_cast<void>((*beside)[j](keep));
                 return Status();
             });
    if (n_beside > 0) beside->clear();
    // In fold order, as the processes of a sharded run combine them.
    for (int v = 0; v < V; v++) {
        const FoldOutcome &o = folds[static_cast<size_t>(v)];
        TARNIX_RETURN_IF_ERROR(o.status);
        const FoldDeviance &fd = o.deviance;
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
        ks->result.log += o.log;
        ks->result.log += "CV fold " + std::to_string(v + 1) + "/" + std::to_string(V) + ": " + std::to_string(n) +
                   " " + data.held_out_entries() + " masked, refit in " + std::to_string(o.fit.iterations) +
                   " iterations, " + format_number("%.2f", o.fit.seconds) + "s, mean " + data.held_out_error() + " " +
                   format_number("%.5f", n > 0 ? d / static_cast<double>(n) : 0) +
                   "\n";
    }
    ks->result.has_cv = true;
    const double entries = totals[1].value();
    ks->result.cv_error = entries > 0 ? totals[0].value() / entries : 0;
    ks->result.cv_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string line = "CV error (K=" + std::to_string(fo.K) + "): " + format_number("%.5f", ks->result.cv_error);
    const double plain = ks->result.runs[ks->result.best].seconds;
    // Not "CV ...": scripts written for ADMIXTURE take every line matching
    // "CV" for an error.
    const std::string cost = "cross-validation (K=" + std::to_string(fo.K) + "): " + std::to_string(V) + " folds in " +
                             format_number("%.2f", ks->result.cv_seconds) + "s, " +
                             format_number("%.2f", plain > 0 ? ks->result.cv_seconds / plain : 0) + " x the best run's fit" +
                             // The seconds then hold the next K's runs too.
                             (n_beside > 0 ? ", side by side with the next K's runs" : "");
    ks->result.log += line + "\n" + cost + "\n";
    sink->line(line);
    sink->line(cost);
    return Status();
}

Status bootstrap(const ObservedData &data, const AnalysisRequest &req, const FitResult &best, KState *ks,
                 AnalysisSink *sink, ProgressLines *progress)
{
    const int B = req.options.bootstrap;
    const size_t I = data.n_individuals(), M = data.n_markers();
    const size_t K = static_cast<size_t>(ks->result.K);
    FitOptions fo = req.fit;
    fo.K = ks->result.K;
    if (req.options.refit_tol >= 0) fo.tol = req.options.refit_tol;
    const AncestryMatrix point = as_matrix(best.Q, I, K);
    std::vector<double> sum(I * K, 0.0), sumsq(I * K, 0.0);
    const auto t0 = std::chrono::steady_clock::now();
    // Replicate b's Q, aligned to the point estimate, and its log text.
    auto replicate = [&](size_t b, const std::function<Status()> &keep, AncestryMatrix *aligned,
                         std::string *log) -> Status {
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
        FitResult r;
        const std::string name = "bootstrap replicate " + std::to_string(b + 1) + " of " + std::to_string(B);
        *log = name + ", started from the best run\n";
        LogProgress watch(log, keep, progress, "K=" + std::to_string(fo.K) + " " + name);
        TARNIX_RETURN_IF_ERROR(data.fit_replicate(drawn, fo, &start, &r, &watch));
        // Started at the point estimate a replicate rarely swaps components,
        // but one that did would inflate every error, so it is aligned first.
        const AncestryMatrix q = as_matrix(r.Q, I, K);
        *aligned = reorder_columns(q, match_columns(point, q));
        return Status();
    };
    // Added in replicate order, whichever replicate ended first.
    auto add = [&](const AncestryMatrix &aligned) {
        for (size_t x = 0; x < I * K; x++) {
            sum[x] += aligned.values[x];
            sumsq[x] += aligned.values[x] * aligned.values[x];
        }
    };
    // Side by side every replicate's Q is kept until all are done.
    const bool keep_all = static_cast<double>(B) * static_cast<double>(I * K) * sizeof(double) <=
                          analysis_defaults().side_by_side_bytes;
    const size_t width = keep_all ? fits_at_once(data, req, ks->result.K, static_cast<size_t>(B), false) : 1;
    if (width > 1) {
        std::vector<AncestryMatrix> aligned(static_cast<size_t>(B));
        std::vector<Status> status(static_cast<size_t>(B));
        std::vector<std::string> logs(static_cast<size_t>(B));
        run_fits(fo.pool, aligned.size(), width, req.keep_going, [&](size_t b, const std::function<Status()> &keep) {
            return status[b] = replicate(b, keep, &aligned[b], &logs[b]);
        });
        for (size_t b = 0; b < aligned.size(); b++) {
            TARNIX_RETURN_IF_ERROR(status[b]);
            ks->result.log += logs[b];
            add(aligned[b]);
        }
    } else {
        for (size_t b = 0; b < static_cast<size_t>(B); b++) {
            AncestryMatrix aligned;
            std::string log;
            TARNIX_RETURN_IF_ERROR(replicate(b, req.keep_going, &aligned, &log));
            ks->result.log += log;
            add(aligned);
        }
    }
    ks->result.bootstrap_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::vector<double> se(I * K, 0.0), bias(I * K, 0.0);
    for (size_t x = 0; x < I * K; x++) {
        const double mean = sum[x] / B;
        const double var = B > 1 ? (sumsq[x] - B * mean * mean) / (B - 1) : 0.0;
        se[x] = std::sqrt(std::max(0.0, var));
        // ADMIXTURE's .Q_bias: the replicates' mean less the estimate.
        bias[x] = mean - point.values[x];
    }
    ks->result.q_se = std::move(se);
    ks->result.q_bias = std::move(bias);
    const std::string path = req.out_prefix + "." + std::to_string(ks->result.K) + ".Q_se";
    const std::string line = "bootstrap (K=" + std::to_string(ks->result.K) + "): " + std::to_string(B) +
                             " replicates over markers in " + format_number("%.2f", ks->result.bootstrap_seconds) +
                             "s; standard errors of Q in " + path + ", bias in " + req.out_prefix + "." +
                             std::to_string(ks->result.K) + ".Q_bias";
    ks->result.log += line + "\n";
    sink->line(line);
    return Status();
}

std::string tsv_number(double v, const char *f) { return format_number(f, v); }

// What the terminal line says of a K's residual correlations: the group
// whose members correlate most among themselves (where a misfit shows
// first) and the mean over every pair.
std::string eval_summary(const std::vector<double> &corr, const std::vector<std::string> &groups)
{
    const size_t I = groups.size();
    double all = 0, all_n = 0;
    std::vector<std::string> names;
    std::vector<double> sum, n;
    std::vector<size_t> members;
    for (size_t i = 0; i < I; i++) {
        const size_t at = static_cast<size_t>(std::find(names.begin(), names.end(), groups[i]) - names.begin());
        if (at == names.size()) names.push_back(groups[i]), sum.push_back(0), n.push_back(0), members.push_back(0);
        members[at]++;
        for (size_t l = 0; l < i; l++) {
            const double v = corr[i * I + l];
            if (std::isnan(v)) continue;
            all += v, all_n += 1;
            if (groups[l] == groups[i]) sum[at] += v, n[at] += 1;
        }
    }
    std::string text;
    size_t top = names.size();
    for (size_t x = 0; x < names.size(); x++)
        if (!names[x].empty() && n[x] > 0 && (top == names.size() || sum[x] / n[x] > sum[top] / n[top])) top = x;
    if (top < names.size())
        text = "largest mean within a group " + format_number("%.4f", sum[top] / n[top]) + " (" + names[top] + ", " +
               std::to_string(members[top]) + " individuals), ";
    return text + "mean over all pairs " + format_number("%.4f", all_n > 0 ? all / all_n : 0);
}

}  // namespace

Status run_analysis(const ObservedData &data, const AnalysisRequest &req, AnalysisSink *sink, AnalysisOutcome *out)
{
    *out = AnalysisOutcome();
    if (req.fit.pool == nullptr) TARNIX_RETURN_IF_ERROR(check_thread_count(req.fit.threads));
    const AnalysisOptions &opt = req.options;
    const size_t I = data.n_individuals();
    TARNIX_RETURN_IF_ERROR(check_cv_folds(opt.cv_folds, I));
    LocalCombiner single;
    Combiner &peers = req.fit.combiner != nullptr ? *req.fit.combiner : single;
    // A bootstrap replicate draws markers from the whole data, which a
    // shard does not hold; front-ends refuse it before reading.
    if (req.fit.combiner != nullptr && opt.bootstrap > 0)
        return Status::error(StatusCode::internal, "run_analysis: bootstrap asked of a sharded store");
    if (opt.eval) TARNIX_RETURN_IF_ERROR(data.check_residual_correlation());
    // Residuals are correlated across every marker of two individuals.
    if (req.fit.combiner != nullptr && opt.eval)
        return Status::error(StatusCode::internal, "run_analysis: --eval asked of a sharded store");

    // Groups for the plots, checked before any fit so that a bad labels
    // file fails at once.
    std::vector<IndividualId> ids;
    for (const Individual &ind : data.individuals()) {
        ids.push_back({ind.fid, ind.iid});
        out->ids.push_back(ind.fid == ind.iid ? ind.iid : ind.fid + " " + ind.iid);
    }
    if (!opt.labels_file.empty()) {
        TARNIX_RETURN_IF_ERROR(peers.agree(read_population_labels(opt.labels_file, ids, &out->populations, req.filtered_out)));
        out->grouping = "Individuals are grouped by the labels file.";
    } else {
        FidGrouping by_fid = group_by_fid(ids);
        out->populations = std::move(by_fid.populations);
        out->grouping = by_fid.grouped
                            ? "Individuals are grouped by family ID (.fam column 1), " + std::to_string(by_fid.families) +
                                  " groups."
                            : "Individuals are not grouped: their " + std::to_string(by_fid.families) +
                                  " family IDs (.fam column 1) among " + std::to_string(I) +
                                  " individuals are families, not populations. Give --labels FILE to group them.";
    }

    TARNIX_RETURN_IF_ERROR(check_group_order(opt.figure.group_order, out->populations));

    std::string plan = "analysis: K =";
    for (size_t x = 0; x < opt.k_values.size(); x++) plan += (x ? ", " : " ") + std::to_string(opt.k_values[x]);
    plan += "; " + std::to_string(opt.reps) + (opt.reps == 1 ? " run" : " runs") + " per K (seeds " +
            std::to_string(req.fit.seed) +
            (opt.reps > 1 ? " to " + std::to_string(req.fit.seed + static_cast<uint64_t>(opt.reps - 1)) : "") + ")";
    if (opt.cv_folds > 0) plan += "; " + std::to_string(opt.cv_folds) + "-fold cross-validation";
    if (opt.bootstrap > 0) plan += "; " + std::to_string(opt.bootstrap) + " bootstrap replicates";
    plan += "; plots grouped by " + (!opt.labels_file.empty() ? opt.labels_file
                                     : out->populations.empty() || !out->populations[0].empty() ? std::string("family ID")
                                                                                                : std::string("nothing (family IDs are families)"));
    sink->line(plan);

    // One set of threads for every fit of the analysis.
    std::unique_ptr<ThreadPool> own_pool;
    FitOptions fit_options = req.fit;
    if (fit_options.pool == nullptr) {
        own_pool.reset(new ThreadPool(req.fit.threads));
        fit_options.pool = own_pool.get();
    }
    AnalysisRequest shared = req;
    shared.fit = fit_options;
    ProgressLines progress_lines(sink, analysis_defaults().progress_seconds);

    // A K's runs, fitted before their K comes up when the K before it
    // refits its folds side by side (cross_validate's `beside`).
    struct RunFit {
        Status status;
        FitResult fit;
        uint64_t seed = 0;
        std::string log;  // the run's heading and iteration lines
    };
    auto fit_run = [&](int K, int rep, const std::function<Status()> &keep, RunFit *out) -> Status {
        FitOptions fo = fit_options;
        fo.K = K;
        fo.seed = out->seed = req.fit.seed + static_cast<uint64_t>(rep - 1);
        out->log = "run " + std::to_string(rep) + " of " + std::to_string(opt.reps) + ", seed " +
                   std::to_string(fo.seed) + "\n";
        LogProgress progress(&out->log, keep, &progress_lines,
                             "K=" + std::to_string(K) + " run " + std::to_string(rep) + " of " + std::to_string(opt.reps));
        out->status = data.fit(fo, req.start, &out->fit, &progress, FitHooks());
        return out->status;
    };
    std::vector<RunFit> ahead;  // the next K's runs, when fitted already
    for (size_t ki = 0; ki < opt.k_values.size(); ki++) {
        const int K = opt.k_values[ki];
        KState ks;
        ks.result.K = K;
        ks.result.log = req.log_header + plan + "\nthis log: K = " + std::to_string(K) + "\n";
        const size_t k = static_cast<size_t>(K);
        std::vector<RunFit> runs = std::move(ahead);
        ahead.clear();
        if (runs.empty()) {
            runs.resize(static_cast<size_t>(opt.reps));
            run_fits(fit_options.pool, runs.size(), fits_at_once(data, shared, K, runs.size(), false), req.keep_going,
                     [&](size_t r, const std::function<Status()> &keep) {
                         return fit_run(K, static_cast<int>(r) + 1, keep, &runs[r]);
                     });
        }
        for (int rep = 1; rep <= opt.reps; rep++) {
            RunFit &rf = runs[static_cast<size_t>(rep - 1)];
            TARNIX_RETURN_IF_ERROR(rf.status);
            FitResult &r = rf.fit;
            ks.result.log += rf.log;
            AnalysisRun run{K, rep, rf.seed, r.loglik, r.seconds, r.iterations, r.converged};
            ks.result.runs.push_back(run);
            char b[256];
            std::snprintf(b, sizeof b, "K=%d run %d (seed %" PRIu64 "): log-likelihood %.6f, %d iterations%s, %.2fs",
                          K, rep, rf.seed, r.loglik, r.iterations, r.converged ? "" : " (not converged)", r.seconds);
            ks.result.log += std::string(b) + "\n";
            sink->line(b);
            TARNIX_RETURN_IF_ERROR(sink->run_done(run, r, static_cast<size_t>(opt.reps)));
            ks.result.q_runs.push_back(as_matrix(r.Q, I, k));
            if (rep == 1 || r.loglik > ks.best.loglik) {
                ks.result.best = static_cast<size_t>(rep - 1);
                ks.best = std::move(r);
            }
        }

        ks.result.alignment = align_repeats(ks.result.q_runs, ks.result.best, opt.mode_threshold);
        if (opt.reps > 1) {
            std::string line = "K=" + std::to_string(K) + ": best run " + std::to_string(ks.result.best + 1) + "; " +
                               std::to_string(ks.result.alignment.modes) + " mode" +
                               (ks.result.alignment.modes == 1 ? "" : "s") + " (runs with G' >= " +
                               format_number("%g", opt.mode_threshold) + "); G' to the best run:";
            for (double s : ks.result.alignment.similarity) line += " " + format_number("%.4f", s);
            // Whether the independent searches agree on the optimum: the
            // question a user's extra runs are asked to answer.
            const double within = analysis_defaults().same_optimum_loglik;
            int reached = 0;
            for (const AnalysisRun &run : ks.result.runs) reached += run.loglik >= ks.best.loglik - within;
            line += "; " + std::to_string(reached) + " of " + std::to_string(opt.reps) + " runs within " +
                    format_number("%g", within) + " of the best log-likelihood";
            ks.result.log += line + "\n";
            sink->line(line);
        }
        if (K > 1) {
            // After the runs, as ADMIXTURE prints it after its fit; the
            // columns are those of PREFIX.K.Q.
            TARNIX_RETURN_IF_ERROR(fst_between_components(ks.best.P, k, peers, &ks.result.fst));
            const std::string table = admixture_fst_table(ks.result.fst, k);
            const std::string note = "(Hudson's Fst from the best run's P, ratio of averages over markers; Pop0 is "
                                     "column 1 of " + req.out_prefix + "." + std::to_string(K) + ".Q)";
            ks.result.log += table + note + "\n";
            std::string text = table + note;
            for (size_t at; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1)) sink->line(text.substr(0, at));
            sink->line(text);
        }
        if (opt.eval) {
            const auto t0 = std::chrono::steady_clock::now();
            TARNIX_RETURN_IF_ERROR(data.residual_correlation(ks.best.Q, ks.best.P, k, opt.eval_steps,
                                                        fit_options.pool, &ks.result.corres));
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const std::string line = "eval (K=" + std::to_string(K) + "): correlation of residuals (" +
                                     std::to_string(opt.eval_steps) + " leave-one-out EM step" +
                                     (opt.eval_steps == 1 ? "" : "s") + ") in " + format_number("%.2f", seconds) +
                                     "s; " + eval_summary(ks.result.corres, out->populations) + "; " +
                                     req.out_prefix + "." + std::to_string(K) + ".corres";
            ks.result.log += line + "\n";
            sink->line(line);
        }
        if (opt.cv_folds > 0) {
            // The next K's runs need nothing of this K's: they may be fitted
            // beside its folds, and their lines wait for their K.
            std::vector<FitJob> beside;
            if (ki + 1 < opt.k_values.size()) {
                ahead.resize(static_cast<size_t>(opt.reps));
                for (int rep = 1; rep <= opt.reps; rep++)
                    beside.push_back([&, rep, next = opt.k_values[ki + 1]](const std::function<Status()> &keep) {
                        return fit_run(next, rep, keep, &ahead[static_cast<size_t>(rep - 1)]);
                    });
            }
            const Status st = cross_validate(data, shared, ks.best, peers, &ks, sink, &progress_lines, &beside);
            // Not taken up: the next K fits its runs itself, as without CV.
            if (!beside.empty()) ahead.clear();
            TARNIX_RETURN_IF_ERROR(st);
        }
        if (opt.bootstrap > 0) TARNIX_RETURN_IF_ERROR(bootstrap(data, shared, ks.best, &ks, sink, &progress_lines));
        chain_colours(out->per_k.empty() ? nullptr : &out->per_k.back(), &ks.result);
        TARNIX_RETURN_IF_ERROR(sink->k_done(ks.result, ks.best));
        if (req.keep_best_p) ks.result.best_p = std::move(ks.best.P);
        out->per_k.push_back(std::move(ks.result));
    }

    return Status();
}

void chain_colours(const AnalysisOfK *previous, AnalysisOfK *k)
{
    AnalysisOfK &r = *k;
    if (previous == nullptr) {
        r.chain_order.resize(static_cast<size_t>(r.K));
        for (size_t c = 0; c < r.chain_order.size(); c++) r.chain_order[c] = c;
    } else {
        r.chain_order =
            match_columns(reorder_columns(previous->q_runs[previous->best], previous->chain_order), r.q_runs[r.best]);
    }
    r.aligned_q.clear();
    for (size_t run = 0; run < r.q_runs.size(); run++)
        r.aligned_q.push_back(reorder_columns(r.q_runs[run], compose_orders(r.alignment.orders[run], r.chain_order)));
}

// Collects the runs by the mode number the alignment gave them, then sorts the modes and compares
// each one's representative with the major mode's. At least one run is needed, and each mode
// number must have a run, since the means divide by the run count.
std::vector<ModeSummary> summarize_modes(const AnalysisOfK &k)
{
    std::vector<ModeSummary> modes(k.alignment.modes);
    for (size_t r = 0; r < k.runs.size(); r++) {
        ModeSummary &m = modes[k.alignment.mode[r]];
        // representative starts at 0, which may be a run of another mode, so the mode's first run
        // replaces it without a comparison.
        if (m.runs.empty() || k.runs[r].loglik > k.runs[m.representative].loglik) m.representative = r;
        m.runs.push_back(r);
        m.mean_loglik += k.runs[r].loglik;
    }
    for (ModeSummary &m : modes) m.mean_loglik /= static_cast<double>(m.runs.size());
    // Modes of 3, 5 and 3 runs with best log-likelihoods -100, -120 and -90 come out as the 5,
    // then the 3 at -90, then the 3 at -100: size counts before fit. A full tie keeps the
    // alignment's numbering.
    std::stable_sort(modes.begin(), modes.end(), [&](const ModeSummary &a, const ModeSummary &b) {
        if (a.runs.size() != b.runs.size()) return a.runs.size() > b.runs.size();
        return k.runs[a.representative].loglik > k.runs[b.representative].loglik;
    });
    const AncestryMatrix &major = k.aligned_q[modes[0].representative];
    for (ModeSummary &m : modes) {
        const AncestryMatrix &q = k.aligned_q[m.representative];
        // The pair is matched afresh, because the chained colours come from alignment to the best
        // run, which may be in neither mode and need not give the best match between these two.
        m.gprime_to_major = gprime_similarity(major, reorder_columns(q, match_columns(major, q)));
    }
    return modes;
}

// Builds the rows in the order of K and then of run. The cv_error column is added to header,
// explanations and rows under the same condition, so the three keep the same width.
ReportTable analysis_summary_table(const AnalysisOutcome &outcome, const AnalysisOptions &opt)
{
    ReportTable table;
    table.header = {"K", "rep", "seed", "loglik", "iterations", "seconds", "converged", "best", "similarity", "mode"};
    table.explanations = {
        "number of ancestral populations",
        "run number within the K",
        "random seed of the run's start",
        "log-likelihood of the fitted Q and P (higher is better; compare runs of one K only)",
        "iterations the fit took",
        "wall-clock seconds of the fit",
        "whether the fit met its convergence criterion",
        "the run with the highest log-likelihood: its files are PREFIX.K.Q and PREFIX.K.P",
        "G' similarity of the run's Q to the best run's after aligning components (1: identical)",
        "the run's mode: runs with G' of at least " + format_number("%g", opt.mode_threshold) +
            " to one another (1: the best run's)"};
    if (opt.cv_folds > 0) {
        table.header.push_back("cv_error");
        table.explanations.push_back("cross-validation error (" + std::to_string(opt.cv_folds) +
                                     "-fold, mean deviance of held-out genotypes; lower is better), for the best run");
    }
    for (const AnalysisOfK &k : outcome.per_k)
        for (size_t r = 0; r < k.runs.size(); r++) {
            const AnalysisRun &run = k.runs[r];
            std::vector<std::string> row = {std::to_string(run.K), std::to_string(run.rep), std::to_string(run.seed),
                                            tsv_number(run.loglik, "%.6f"), std::to_string(run.iterations),
                                            tsv_number(run.seconds, "%.3f"), run.converged ? "yes" : "no",
                                            r == k.best ? "yes" : "no", tsv_number(k.alignment.similarity[r], "%.6f"),
                                            std::to_string(k.alignment.mode[r] + 1)};
            // CV refits start from the best run, so the error belongs to it.
            if (opt.cv_folds > 0) row.push_back(r == k.best ? tsv_number(k.cv_error, "%.5f") : "NA");
            table.rows.push_back(row);
        }
    return table;
}

}  // namespace tarnix
