#include "engine_mpi.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <unistd.h>

#include "engine_cli.h"
#include "hard_call_data.h"
#include "exit_status.h"
#include "input_formats.h"
#include "interrupt_report.h"
#include "job_identity.h"
#include "mpi_combiner.h"
#include "mpi_job.h"
#include "one_copy.h"
#include "reference_markers.h"
#include "run_pipeline.h"
#include "run_spec_identity.h"
#include "shard_input.h"

namespace tarnix {

namespace {

// A failure of this process alone, in the middle of a collective step the
// others are waiting in: name the rank and end the whole job.
[[noreturn]] void fail_alone(const MpiJob &job, const std::string &why)
{
    std::fprintf(stderr, "tarnix: rank %d: %s\n", job.rank(), why.c_str());
    std::fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, 1);
    std::_Exit(1);  // MPI_Abort does not return; this only satisfies [[noreturn]]
}

// A failure every process reached together (they agreed on it): rank 0 says
// why, everyone leaves with the same status.
int fail_together(const MpiJob &job, const Status &s)
{
    if (job.is_root()) std::fprintf(stderr, "tarnix: %s\n", s.message().c_str());
    return exit_status(s);
}

// Rank 0 speaks for the job; the others are silent.
class RootConsole : public RunConsole {
  public:
    explicit RootConsole(bool root) : root_(root) {}
    void print(const std::string &text) override
    {
        if (!root_) return;
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
    void error(const std::string &line) override
    {
        if (root_) std::fprintf(stderr, "tarnix: %s\n", line.c_str());
    }
    void progress(const std::string &line) override
    {
        if (root_ && stderr_is_terminal_) std::fprintf(stderr, "%s\n", line.c_str());
    }

  private:
    bool root_;
    const bool stderr_is_terminal_ = isatty(STDERR_FILENO) == 1;
};

// This process's range of the .bed's markers, read by itself.
class ShardLoader : public DataLoader {
  public:
    explicit ShardLoader(const MpiJob &job) : job_(job) {}
    Status load(const RunSpec &spec, LoadedData *data) override
    {
        Shard shard;
        Status st;
        // A projection's or start's reference is matched on the whole data,
        // so the shards hold only markers it has, as one process keeps.
        const std::string p_file = !spec.project.empty() ? spec.project : spec.init_p;
        const std::string bim = p_file.empty() ? std::string() : reference_bim_of(p_file, spec.fit.K);
        ReferenceMatch whole;
        MarkerVeto veto;
        if (!bim.empty())
            veto = [&](const std::vector<Marker> &kept, std::vector<char> *drop) -> Status {
                TARNIX_RETURN_IF_ERROR(match_reference(bim, kept, &whole));
                if (whole.dropped() == kept.size()) return no_reference_match(p_file, bim);
                drop->assign(kept.size(), 0);
                for (size_t t = 0; t < kept.size(); t++) (*drop)[t] = whole.row[t] < 0;
                return Status();
            };
        try {
            FilterOptions filters = spec.filters;
            st = one_copy_filters(spec.haploid, &filters);
            if (st.ok())
                st = read_bfile_shard(job_, spec.input, spec.fit.block_markers, filters, spec.sex_file, veto, &shard);
        } catch (const std::bad_alloc &) {
            fail_alone(job_, "out of memory while reading " + spec.input.path);
        }
        TARNIX_RETURN_IF_ERROR(st);
        if (!shard.sex_note.empty()) data->notes.push_back(shard.sex_note);
        for (const std::string &note : shard.marker_notes) data->notes.push_back(note);
        data->observed.reset(new HardCallData(std::move(shard.store), input_format_row(spec.input).nothing_observed));
        data->individuals_read = shard.n_individuals_read;
        data->markers_read = shard.n_markers_read;
        data->markers_total = shard.n_markers_total;
        data->marker_offset = shard.range.first;
        data->filters = shard.filter_lines;
        if (!shard.padding_note.empty()) data->notes.push_back(shard.padding_note);
        data->kept_individuals = std::move(shard.kept_individuals);
        data->removed_individuals = std::move(shard.removed_individuals);
        data->removed_markers = std::move(shard.removed_markers);
        data->reference_matched = !bim.empty();
        data->whole_reference = std::move(whole);
        data->markers_filtered = shard.n_markers_filtered;
        return Status();
    }

  private:
    const MpiJob &job_;
};

// What this front-end cannot do, refused before anything is read rather
// than run as something else.
Status check_supported(const RunSpec &spec)
{
    const InputFormatRow &format = input_format_row(spec.input);
    if (format.likelihoods)
        return Status::error(StatusCode::usage, "genotype likelihoods (" + spec.input.path +
                                                    ") run in one process: run without mpirun");
    if (format.range == nullptr) {
        std::vector<std::string> sharded;
        for (const InputFormatRow &row : input_formats())
            if (row.range != nullptr) sharded.push_back(row.file_kind() + " (" + row.flag + ")");
        return Status::error(StatusCode::usage, "under mpirun the input must be " + join_list(sharded) +
                                                    ", which each process reads only its share of; convert " +
                                                    format.to_bed(spec.input.path));
    }
    // A bootstrap replicate draws markers from the whole data, which no
    // process holds.
    if (spec.analysis.bootstrap > 0)
        return Status::error(StatusCode::usage, "-B needs every marker in one process: run the bootstrap without "
                                                "mpirun");
    // The residuals of two individuals are correlated over every marker.
    if (spec.analysis.eval)
        return Status::error(StatusCode::usage, "--eval needs every marker in one process: run it without mpirun");
    // Each process holds only its share of the state; saving and restoring
    // a sharded state is not done yet.
    if (spec.checkpoint_every >= 0 || !spec.resume.empty())
        return Status::error(StatusCode::usage, "--checkpoint-every and --resume are not available under mpirun; "
                                                "run without them, or in one process");
    return Status();
}

int run(const MpiJob &job, int argc, char **argv)
{
    EngineCommand cmd;
    std::string help;
    Status st = parse_engine_command(argc, argv, &cmd, &help);
    if (!st.ok()) {
        if (job.is_root()) std::fprintf(stderr, "tarnix: %s\nRun 'tarnix --help' for the flags.\n", st.message().c_str());
        return exit_status(st);
    }
    if (cmd.help || cmd.version) {
        if (job.is_root()) std::fputs(cmd.help ? help.c_str() : (version_line() + "\n").c_str(), stdout);
        return 0;
    }
    // The options before anything else: a process with another --max-iter
    // would wait in exchanges the others never make.
    st = agree_with_root(job, run_spec_identity(cmd.run));
    if (!st.ok()) return fail_together(job, st);
    st = check_supported(cmd.run);
    if (!st.ok()) return fail_together(job, st);

    MpiCombiner combiner(job);
    cmd.run.fit.combiner = &combiner;
    RootConsole console(job.is_root());
    ShardLoader loader(job);
    RunOutcome outcome;
    st = execute_run(cmd.run, loader, combiner, RunPlacement{true, job.size()}, &console, &outcome);
    if (st.ok()) return 0;
    // Option errors are found before any exchange, identically everywhere;
    // anything else not agreed on may have left the others in an exchange.
    if (outcome.failure_shared || st.code() == StatusCode::usage || combiner.failed_together())
        return fail_together(job, st);
    fail_alone(job, st.message());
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
