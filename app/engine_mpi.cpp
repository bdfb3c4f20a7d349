#include "engine_mpi.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "cpu_features.h"
#include "engine_cli.h"
#include "fit.h"
#include "interrupt_report.h"
#include "matrix_files.h"
#include "analysis_cli.h"
#include "atomic_file.h"
#include "mpi_combiner.h"
#include "mpi_job.h"
#include "pop_file.h"
#include "shard_input.h"

#ifndef TARNIX_VERSION
#define TARNIX_VERSION "unknown"
#endif

namespace tarnix {

namespace {

// Rank 0 prints each iteration and keeps it for the log; the others are silent.
class RootProgress : public ProgressSink {
  public:
    RootProgress(bool root, std::string *log) : root_(root), log_(log) {}
    void iteration(const IterationReport &r) override
    {
        emit(iteration_line(r));
    }
    void note(const std::string &line) override { emit(line + "\n"); }
    void emit(const std::string &text)
    {
        if (!root_) return;
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        *log_ += text;
    }

  private:
    bool root_;
    std::string *log_;
};

// A failure every process reached together (they agreed on it): rank 0 says
// why, everyone leaves with the same status.
int fail_together(const MpiJob &job, const Status &s)
{
    if (job.is_root()) std::fprintf(stderr, "tarnix: %s\n", s.message().c_str());
    return s.code() == StatusCode::usage ? 2 : 1;
}

// A failure of this process alone, in the middle of a collective step the
// others are waiting in: name the rank and end the whole job.
[[noreturn]] void fail_alone(const MpiJob &job, const std::string &why)
{
    std::fprintf(stderr, "tarnix: rank %d: %s\n", job.rank(), why.c_str());
    std::fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, 1);
    std::_Exit(1);  // MPI_Abort does not return; this only satisfies [[noreturn]]
}

int run(const MpiJob &job, int argc, char **argv)
{
    EngineCommand cmd;
    std::string help;
    Status st = parse_engine_command(argc, argv, &cmd, &help);
    if (!st.ok()) {
        if (job.is_root()) std::fprintf(stderr, "tarnix: %s\nRun 'tarnix --help' for the flags.\n", st.message().c_str());
        return 2;
    }
    const char *simd = simd_level_name(simd_level());
    if (cmd.help || cmd.version) {
        if (job.is_root()) {
            if (cmd.help) std::fputs(help.c_str(), stdout);
            else std::printf("tarnix %s (SIMD: %s)\n", TARNIX_VERSION, simd);
        }
        return 0;
    }
    if (cmd.input.format != InputFormat::bed)
        return fail_together(job, Status::error(StatusCode::usage,
                                                 "under mpirun the input must be a PLINK .bed (--bfile), which each "
                                                 "process reads only its share of; convert " + cmd.input.path +
                                                     " first, e.g. plink --" +
                                                     (cmd.input.format == InputFormat::vcf ? "vcf" : "file") + " " +
                                                     cmd.input.path + " --make-bed --out PREFIX"));

    // A bootstrap replicate draws markers from the whole data, which no
    // process holds; refused before anything is read, not run as something
    // else.
    if (cmd.analysis.bootstrap > 0)
        return fail_together(job, Status::error(StatusCode::usage,
                                                 "-B needs every marker in one process: run the bootstrap without "
                                                 "mpirun"));

    // Each process holds only its share of the state; saving and restoring
    // a sharded state is not done yet, so it is refused rather than ignored.
    if (cmd.checkpoint_every >= 0 || !cmd.resume.empty())
        return fail_together(job, Status::error(StatusCode::usage,
                                                 "--checkpoint-every and --resume are not available under mpirun; "
                                                 "run without them, or in one process"));

    const auto t0 = std::chrono::steady_clock::now();
    FitOptions &fo = cmd.fit;
    std::string log;
    RootProgress out(job.is_root(), &log);
    char line[512];
    std::snprintf(line, sizeof line,
                  "tarnix %s\ncommand: %s\nseed: %" PRIu64 "\nprocesses: %d (MPI; markers shared out in "
                  "contiguous ranges)\nthreads: %d per process\nSIMD: %s\nK: %d\n",
                  TARNIX_VERSION, cmd.command_line.c_str(), fo.seed, job.size(), fo.threads, simd, fo.K);
    std::string header = line;
    std::snprintf(line, sizeof line, "bounds: P and Q in [%g, 1 - %g]\n", fo.eps, fo.eps);
    header += describe_convergence(fo) + "\n" + line;
    out.emit(header);

    Shard shard;
    try {
        st = read_bfile_shard(job, cmd.input.path, fo.block_markers, cmd.filters, &shard);
    } catch (const std::bad_alloc &) {
        fail_alone(job, "out of memory while reading " + cmd.input.path);
    }
    if (!st.ok()) return fail_together(job, st);
    const GenotypeStore &store = shard.store;
    const size_t I = store.individuals.size(), M = shard.n_markers_total, K = static_cast<size_t>(fo.K);
    std::snprintf(line, sizeof line, "data: %zu individuals, %zu markers read; %zu individuals, %zu markers kept\n",
                  shard.n_individuals_read, shard.n_markers_read, I, M);
    std::string data_lines = line;
    for (const std::string &f : shard.filter_lines) data_lines += "filter: " + f + "\n";
    out.emit(data_lines);

    // Start values and labels: small files every process reads itself; of a
    // P file each keeps only its markers' rows.
    StartValues start;
    bool have_start = false;
    std::string sup_line;
    st = Status();
    try {
        if (!cmd.init_q.empty()) {
            st = read_matrix(cmd.init_q, I, K, &start.Q);
            have_start = true;
        }
        const std::string p_file = !cmd.project.empty() ? cmd.project : cmd.init_p;
        if (st.ok() && !p_file.empty()) {
            std::vector<double> all_p;
            st = read_matrix(p_file, M, K, &all_p);
            if (st.ok())
                start.P.assign(all_p.begin() + static_cast<std::ptrdiff_t>(shard.range.first * K),
                               all_p.begin() + static_cast<std::ptrdiff_t>((shard.range.first + shard.range.count) * K));
            if (!cmd.project.empty()) fo.fix_p = true;
            have_start = true;
        }
        if (st.ok() && !cmd.supervised.empty()) {
            PopAssignment pa;
            st = read_pop_file(cmd.supervised, I, &pa);
            if (st.ok() && pa.names.size() > K)
                st = Status::error(StatusCode::usage, "--K " + std::to_string(K) + " is less than the " +
                                                          std::to_string(pa.names.size()) + " populations named in " +
                                                          cmd.supervised);
            if (st.ok()) {
                fo.fixed_component = pa.component;
                sup_line = "supervised: " + cmd.supervised + ":";
                for (size_t c = 0; c < pa.names.size(); c++)
                    sup_line += " " + pa.names[c] + "=component " + std::to_string(c + 1);
                sup_line += "\n";
            }
        }
    } catch (const std::bad_alloc &) {
        st = Status::error(StatusCode::out_of_memory, "no memory for the start values");
    }
    st = job.agree(st);
    if (!st.ok()) return fail_together(job, st);
    out.emit(sup_line);

    MpiCombiner combiner(job);
    fo.combiner = &combiner;
    fo.store_marker_offset = shard.range.first;
    if (analysis_requested(cmd)) {
        // The single-machine driver, its fits and CV sums exchanged through
        // the combiner, its files written by rank 0.
        try {
            st = run_analysis_command(cmd, store, have_start ? &start : nullptr, log);
        } catch (const std::bad_alloc &) {
            fail_alone(job, "out of memory during the analysis (" + std::to_string(shard.range.count) +
                                " markers here)");
        }
        if (st.ok()) return 0;
        if (st.code() == StatusCode::usage || combiner.failed_together()) return fail_together(job, st);
        fail_alone(job, st.message());
    }
    FitResult res;
    try {
        st = fit(store, fo, have_start ? &start : nullptr, &res, &out);
    } catch (const std::bad_alloc &) {
        fail_alone(job, "out of memory during the fit (" + std::to_string(shard.range.count) + " markers here)");
    }
    // Option errors are found before any exchange, identically everywhere;
    // anything else may have left the other processes inside an exchange.
    if (!st.ok() && st.code() == StatusCode::usage) return fail_together(job, st);
    if (!st.ok()) fail_alone(job, st.message());

    std::vector<double> P;
    st = job.gather_to_root(res.P, &P);
    if (!st.ok()) fail_alone(job, st.message());

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    size_t held_end = 0;
    std::string summary = fit_summary_lines(res, wall, &held_end);
    std::snprintf(line, sizeof line, "exchanges per process: %lld reductions, %lld bytes\n", combiner.reductions(),
                  combiner.bytes());
    summary += line;
    const std::string base = cmd.out_prefix + "." + std::to_string(K);
    // Only rank 0 writes, and only now that every process has delivered its
    // share: each file appears under its name only when complete.
    if (job.is_root()) {
        st = write_matrix(base + ".Q", res.Q, I, K);
        if (st.ok()) st = write_matrix(base + ".P", P, M, K);
        if (st.ok()) st = write_file_atomically(base + ".log", log + summary);
    }
    st = job.agree(st);
    if (!st.ok()) return fail_together(job, st);
    if (job.is_root()) {
        std::fputs(summary.substr(0, held_end).c_str(), stdout);
        std::printf("final log-likelihood %.6f after %d iterations (%s) in %.2fs on %d processes; wrote %s.Q, %s.P, "
                    "%s.log\n",
                    res.loglik, res.iterations, res.converged ? "converged" : "not converged", wall, job.size(),
                    base.c_str(), base.c_str(), base.c_str());
    }
    return 0;
}

}  // namespace

int engine_mpi_main(int argc, char **argv)
{
    MpiJob job;
    const Status st = MpiJob::start(&argc, &argv, &job);
    if (!st.ok()) {
        std::fprintf(stderr, "tarnix: %s\n", st.message().c_str());
        return 1;
    }
    // After MPI's start, which may install a handler of its own that
    // prints a stack trace.
    report_truncated_inputs();
    return run(job, argc, argv);
}

}  // namespace tarnix
