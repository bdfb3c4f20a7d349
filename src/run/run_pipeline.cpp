#include "run_pipeline.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <memory>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include "analysis.h"
#include "analysis_files.h"
#include "atomic_file.h"
#include "checkpoint_file.h"
#include "checkpoint_writer.h"
#include "format_number.h"
#include "matrix_files.h"
#include "ngsadmix_files.h"
#include "output_set.h"
#include "prefix_lock.h"
#include "row_lists.h"

namespace tarnix {

namespace {

// Each iteration to the console and into the log text.
class ConsoleProgress : public ProgressSink {
  public:
    ConsoleProgress(RunConsole *console, std::string *log) : console_(console), log_(log) {}
    void iteration(const IterationReport &r) override { emit(iteration_line(r)); }
    void note(const std::string &line) override { emit(line + "\n"); }

  private:
    // Passes text through unchanged, so the caller supplies the newline: note() appends one, while
    // iteration() hands over iteration_line()'s text as it is.
    void emit(const std::string &text)
    {
        console_->print(text);
        *log_ += text;
    }
    RunConsole *console_;
    // Borrowed from the caller, whose string grows while the fit runs; it must outlive this sink.
    std::string *log_;
};

// The analysis's lines to the console (and kept, for the log of an
// interrupted analysis), each K's files written as one group that a stop
// cannot split.
class AnalysisOutput : public AnalysisSink {
  public:
    AnalysisOutput(RunConsole *console, AnalysisFiles *files, const RunSpec &spec, Combiner &peers)
        : console_(console), files_(files), spec_(spec), peers_(peers)
    {
    }
    void line(const std::string &text) override
    {
        console_->print(text + "\n");
        transcript_ += text + "\n";
    }
    void progress(const std::string &text) override { console_->progress(text); }
    Status run_done(const AnalysisRun &run, const FitResult &fit, size_t n_runs) override
    {
        return files_->run_done(run, fit, n_runs);
    }
    Status k_done(const AnalysisOfK &k, const FitResult &best) override
    {
        line("K=" + std::to_string(k.K) + " best run:");
        console_->print(admixture_result_lines(best));
        console_->outputs_begin();
        Status st = files_->k_done(k, best);
        if (st.ok() && spec_.ngsadmix_names)
            st = peers_.agree(peers_.is_writer() ? write_ngsadmix_files(spec_.out_prefix + "." + std::to_string(k.K),
                                                                        best.Q, best.P, static_cast<size_t>(k.K))
                                                 : Status());
        if (st.ok()) console_->outputs_complete();
        console_->outputs_end();
        return st;
    }
    const std::string &transcript() const { return transcript_; }

  private:
    RunConsole *console_;
    AnalysisFiles *files_;
    // References and pointers only: the spec, the combiner, the console and the files object must
    // all outlive this sink.
    const RunSpec &spec_;
    Combiner &peers_;
    std::string transcript_;
};

// Which earlier K the summary took in, and why others were left out.
void print_earlier_results(const AnalysisFiles &files, RunConsole *console)
{
    for (const std::string &note : files.notes()) console->print(note + "\n");
    if (files.earlier_k().empty()) return;
    std::string ks;
    for (int K : files.earlier_k()) ks += (ks.empty() ? "" : ", ") + std::to_string(K);
    console->print("summary: also K = " + ks + " from earlier runs under this prefix with the same input and settings\n");
}

// After an interrupt: the summary and report of the K that were done, and
// PREFIX.log saying which K are complete.
Status write_interrupted_analysis(const RunSpec &spec, const AnalysisOutcome &out, const std::string &log,
                                  const AnalysisOutput &sink, const Status &why, AnalysisFiles *files,
                                  Combiner &peers, RunConsole *console)
{
    std::string done, missing;
    for (const AnalysisOfK &k : out.per_k) done += (done.empty() ? "" : ", ") + std::to_string(k.K);
    for (int K : spec.analysis.k_values) {
        bool has = false;
        for (const AnalysisOfK &k : out.per_k) has = has || k.K == K;
        if (!has) missing += (missing.empty() ? "" : ", ") + std::to_string(K);
    }
    const std::string line = why.message() + ": K = " + (done.empty() ? "none" : done) +
                             " complete (all of " + (out.per_k.size() == 1 ? "its" : "their") +
                             " files written), K = " + missing + " not run or not finished";
    console->print(line + "\n");
    TARNIX_RETURN_IF_ERROR(files->finish(out));
    print_earlier_results(*files, console);
    const std::string path = spec.out_prefix + ".log";
    TARNIX_RETURN_IF_ERROR(
        peers.agree(peers.is_writer() ? write_file_atomically(path, log + sink.transcript() + line + "\n") : Status()));
    console->print("wrote " + path + (out.per_k.empty() ? "" : " and the summary of the complete K") + "\n");
    return Status();
}

// Defined below, with the single fit that it was first made for.
RunIdentity checkpoint_identity(const RunSpec &spec, const PreparedRun &run, const FitOptions &fit);

// What every K of an analysis shares, so that a later analysis of other K
// under the same prefix takes its results in: the checkpoint's facts but K,
// and the settings that change the summary's numbers.
RunIdentity analysis_identity(const RunSpec &spec, const PreparedRun &run)
{
    FitOptions fit = run.fit;
    fit.K = 1;  // defaults that depend on K then read the same for every K
    RunIdentity id;
    for (const RunFact &f : checkpoint_identity(spec, run, fit).facts)
        if (f.name != "K") id.facts.push_back(f);
    const AnalysisOptions &a = spec.analysis;
    id.add("--reps", std::to_string(a.reps));
    id.add("--cv", a.cv_folds > 0 ? std::to_string(a.cv_folds) : "none");
    id.add("-B", a.bootstrap > 0 ? std::to_string(a.bootstrap) : "none");
    id.add("--eval-steps", a.eval ? std::to_string(a.eval_steps) : "none");
    id.add("mode threshold", exact_text(a.mode_threshold));
    return id;
}

Status run_analysis_files(const RunSpec &spec, const PreparedRun &run, const std::string &log, Combiner &peers,
                          const RunPlacement &placement, RunConsole *console)
{
    AnalysisRequest req;
    req.fit = run.fit;
    req.start = run.start_values();
    req.options = spec.analysis;
    req.out_prefix = spec.out_prefix;
    req.command_line = spec.command_line;
    req.log_header = log;
    // A job's processes each hold a share of the markers, so no identity
    // of the whole input: its summary covers its own K.
    if (!placement.mpi) req.identity = analysis_identity(spec, run);
    for (const Individual &ind : run.data.removed_individuals) req.filtered_out.push_back({ind.fid, ind.iid});
    req.keep_going = [console] { return console->keep_going(); };
    AnalysisFiles files(req, peers);
    AnalysisOutput sink(console, &files, spec, peers);
    AnalysisOutcome out;
    const Status analysed = run_analysis(*run.data.observed, req, &sink, &out);
    if (analysed.code() == StatusCode::interrupted) {
        TARNIX_RETURN_IF_ERROR(write_interrupted_analysis(spec, out, log, sink, analysed, &files, peers, console));
        return analysed;
    }
    TARNIX_RETURN_IF_ERROR(analysed);
    TARNIX_RETURN_IF_ERROR(files.finish(out));
    print_earlier_results(files, console);
    std::vector<std::string> lists;
    TARNIX_RETURN_IF_ERROR(write_row_lists(spec, run.data, peers, &lists));
    std::string done = "wrote " + spec.out_prefix + ".summary.tsv";
    if (spec.analysis.report) done += " and the report " + spec.out_prefix + ".report.html";
    console->print(done + " (" + std::to_string(files.files().size() + lists.size()) + " files)\n");
    return Status();
}

// Everything the fit's path depends on; the filters act before the data
// are hashed, but a checkpoint made under other filters is refused by name
// rather than by the data they happened to leave.
RunIdentity checkpoint_identity(const RunSpec &spec, const PreparedRun &run, const FitOptions &fit)
{
    return run.data.observed->identity(spec.filters, fit, run.start_values());
}

Status run_single_fit(const RunSpec &spec, const PreparedRun &run, std::string log, Combiner &peers,
                      const RunPlacement &placement, std::chrono::steady_clock::time_point t0, RunConsole *console,
                      RunOutcome *outcome)
{
    const std::string base = spec.fit_base();
    const std::string ckpt_path = base + ".ckpt";
    FitHooks hooks;
    Checkpoint saved;
    std::unique_ptr<TimedCheckpointWriter> writer;
    if (spec.checkpoint_every >= 0 || !spec.resume.empty()) {
        const RunIdentity id = checkpoint_identity(spec, run, run.fit);
        std::string lines;
        if (!spec.resume.empty()) {
            TARNIX_RETURN_IF_ERROR(read_checkpoint(spec.resume, &saved));
            TARNIX_RETURN_IF_ERROR(compare_identity(saved.identity, id).with_context(spec.resume + ": "));
            hooks.resume = &saved.state;
            lines += "resumed: from " + spec.resume + " after iteration " + std::to_string(saved.state.iteration) +
                     " (log-likelihood " + format_number("%.6f", saved.state.prev_loglik) + ")\n";
        }
        if (spec.checkpoint_every >= 0) {
            writer.reset(new TimedCheckpointWriter(ckpt_path, spec.checkpoint_every, id));
            hooks.checkpoint = writer.get();
            lines += "checkpoint: " + ckpt_path + " at the end of an iteration every " +
                     format_number("%g", spec.checkpoint_every) + " s or more; removed when the run completes\n";
        }
        console->print(lines);
        log += lines;
    }
    FitResult res;
    ConsoleProgress progress(console, &log);
    const Status fitted = run.data.observed->fit(run.fit, run.start_values(), &res, &progress, hooks);
    if (!fitted.ok()) {
        if (writer != nullptr && writer->written() > 0)
            outcome->hint = "the last checkpoint, " + ckpt_path + ", continues with --resume " + ckpt_path;
        return fitted;
    }

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    size_t held_end = 0;
    const std::string summary = fit_summary_lines(res, wall, &held_end) + peers.exchange_line();
    TARNIX_RETURN_IF_ERROR(write_fit_outputs(base, res, log + summary, peers, console));
    if (spec.ngsadmix_names) {
        std::vector<double> P;
        TARNIX_RETURN_IF_ERROR(peers.gather(res.P, &P));
        TARNIX_RETURN_IF_ERROR(peers.agree(
            peers.is_writer() ? write_ngsadmix_files(base, res.Q, P, static_cast<size_t>(res.K)) : Status()));
        console->print("wrote " + base + ".qopt and " + base + ".fopt.gz (NGSadmix's layout)\n");
    }
    std::vector<std::string> lists;
    TARNIX_RETURN_IF_ERROR(write_row_lists(spec, run.data, peers, &lists));
    console->print(summary.substr(0, held_end) + admixture_result_lines(res));
    // Only now that the outputs are in place is the checkpoint of no more
    // use; one under another name given to --resume is the user's to keep.
    if ((spec.checkpoint_every >= 0 || spec.resume == ckpt_path) && std::remove(ckpt_path.c_str()) == 0)
        console->print("removed the checkpoint " + ckpt_path + ": the run completed\n");
    char line[1024];
    const std::string where = placement.mpi ? " on " + std::to_string(placement.processes) + " processes" : "";
    std::snprintf(line, sizeof line, "final log-likelihood %.6f after %d iterations (%s) in %.2fs%s; wrote %s.Q, %s.P, %s.log\n",
                  res.loglik, res.iterations, res.converged ? "converged" : "not converged", wall, where.c_str(),
                  base.c_str(), base.c_str(), base.c_str());
    console->print(line);
    return Status();
}

}  // namespace

Status write_fit_outputs(const std::string &base, const FitResult &res, const std::string &log, Combiner &peers,
                         RunConsole *console)
{
    const size_t K = static_cast<size_t>(res.K);
    std::vector<double> P;
    TARNIX_RETURN_IF_ERROR(peers.gather(res.P, &P));
    Status st;
    if (peers.is_writer()) {
        // The log completes the set: written last, it names each file's
        // digest, so a reader can tell this run's Q and P from a mix.
        // Signals wait from the first temporary on, so a stop never leaves one.
        console->outputs_begin();
        {
            // Gone (and a failed group's temporaries with it) before a held
            // signal acts.
            OutputSet set(base + ".log");
            st = set.add(base + ".Q", format_matrix(res.Q, res.Q.size() / K, K));
            if (st.ok()) st = set.add(base + ".P", format_matrix(P, P.size() / K, K));
            if (st.ok()) st = set.commit(log);
        }
        if (st.ok()) console->outputs_complete();
        console->outputs_end();
    }
    return peers.agree(st);
}

namespace {

// The folder the outputs go to must exist and take files, checked before
// hours of fitting rather than after.
Status check_output_folder(const RunSpec &spec)
{
    // Used only to name a concrete file in the error message; nothing is created here. Prefix
    // "res/run" with K = 3 gives "res/run.3.Q" and the folder "res/".
    const std::string first = spec.out_prefix + "." + std::to_string(spec.fit.K) + ".Q";
    const size_t slash = spec.out_prefix.find_last_of('/');
    // The slash is kept so that a prefix such as "/run" yields "/" and not an empty path. A prefix
    // without a slash means the current folder.
    const std::string folder = slash == std::string::npos ? "." : spec.out_prefix.substr(0, slash + 1);
    struct stat st;
    // Holds the reason of the first check that fails. A path that exists but is no folder sets no
    // errno, so ENOTDIR is filled in by hand. Creating a file in a folder takes both write and
    // search permission, hence the two access flags.
    int err = 0;
    if (stat(folder.c_str(), &st) != 0)
        err = errno;
    else if (!S_ISDIR(st.st_mode))
        err = ENOTDIR;
    else if (access(folder.c_str(), W_OK | X_OK) != 0)
        err = errno;
    if (err != 0)
        return Status::error(StatusCode::io_error, first + ": cannot write: " + std::strerror(err) +
                                                       " (found before reading the data; --out " + spec.out_prefix +
                                                       ")");
    return Status();
}

// Settings that run but are likely not what the user meant.
std::string warnings(const RunSpec &spec)
{
    std::string w;
    const int cpus = FitOptions::default_threads();
    if (spec.fit.threads > cpus)
        w += "warning: --threads " + std::to_string(spec.fit.threads) + " is more than the " + std::to_string(cpus) +
             " CPUs this process may run on; the extra threads only share them\n";
    return w;
}

Status run_all(const RunSpec &spec, DataLoader &loader, Combiner &peers, const RunPlacement &placement,
               RunConsole *console, RunOutcome *outcome)
{
    const auto t0 = std::chrono::steady_clock::now();
    std::string log = run_log_header(spec, placement) + warnings(spec);
    console->print(log);
    Status st = peers.agree(peers.is_writer() ? check_output_folder(spec) : Status());
    if (!st.ok()) {
        outcome->failure_shared = true;
        return st;
    }
    // Held until every file is written: a second run on this prefix now
    // would replace this one's files while it writes them.
    PrefixLock lock;
    st = peers.agree(peers.is_writer() ? lock.acquire(spec.out_prefix) : Status());
    if (!st.ok()) {
        outcome->failure_shared = true;
        return st;
    }
    PreparedRun run;
    st = prepare_run(spec, loader, peers, console, &run);
    if (!st.ok()) {
        // Reading and the start values end every participant together.
        outcome->failure_shared = true;
        return st;
    }
    log += run.log;
    if (spec.wants_analysis()) return run_analysis_files(spec, run, log, peers, placement, console);
    return run_single_fit(spec, run, log, peers, placement, t0, console, outcome);
}
}  // namespace

Status execute_run(const RunSpec &spec, DataLoader &loader, Combiner &peers, const RunPlacement &placement,
                   RunConsole *console, RunOutcome *outcome)
{
    *outcome = RunOutcome();
    // The front-ends check the spec before they start; a library caller may not have.
    TARNIX_RETURN_IF_ERROR(spec.validate());
    // The fits turn their own allocation failures into a status; this
    // catches the rest (reading, the analysis's matrices), so that no
    // caller sees an exception.
    try {
        return run_all(spec, loader, peers, placement, console, outcome);
    } catch (const std::bad_alloc &) {
        outcome->failure_shared = false;
        return Status::error(StatusCode::out_of_memory, "out of memory (input " + spec.input.path + ")");
    }
}

}  // namespace tarnix
