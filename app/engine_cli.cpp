#include "engine_cli.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <CLI/CLI.hpp>

#include "analysis_cli.h"
#include "atomic_file.h"
#include "checkpoint_file.h"
#include "checkpoint_writer.h"
#include "cpu_features.h"
#include "fit.h"
#include "interrupt_report.h"
#include "matrix_files.h"
#include "pop_file.h"
#include "text_fields.h"

#ifndef TARNIX_VERSION
#define TARNIX_VERSION "unknown"
#endif

namespace tarnix {

namespace {

const char *kExample =
    "Example:\n"
    "  tarnix --bfile hapmap3 --K 3 --threads 2\n"
    "    writes hapmap3.3.Q (ancestry proportions, one row per individual),\n"
    "    hapmap3.3.P (frequency of each marker's A2 allele, the .bim column-6\n"
    "    allele, per population) and hapmap3.3.log.\n"
    "  tarnix --bfile hapmap3 --K 3 --init-q hapmap3.3.Q --init-p hapmap3.3.P --max-iter 0\n"
    "    scores a given Q and P (writes them back and logs their log-likelihood).\n"
    "  tarnix --bfile hapmap3 --K 3 --checkpoint-every 600\n"
    "    saves the fit's state to hapmap3.3.ckpt every ten minutes; after a stop,\n"
    "    the same command with --resume hapmap3.3.ckpt ends with the same files.\n"
    "Classic mode: tarnix PARAMFILE\n";

std::string basename_of(std::string path)
{
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) path = path.substr(slash + 1);
    for (const char *ext : {".vcf.gz", ".vcf.bgz", ".vcf", ".bcf"}) {
        const std::string e = ext;
        if (path.size() > e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0)
            return path.substr(0, path.size() - e.size());
    }
    return path;
}

std::string fmt(const char *f, double v)
{
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

}  // namespace

Status parse_engine_command(int argc, char **argv, EngineCommand *cmd, std::string *help_text)
{
    *cmd = EngineCommand();
    FitOptions &fo = cmd->fit;
    fo = default_fit_options();
    cmd->filters = default_filter_options();
    for (int a = 0; a < argc; a++) cmd->command_line += (a ? " " : "") + std::string(a ? argv[a] : "tarnix");

    CLI::App app("tarnix: ancestry proportions (Q) and population allele frequencies (P) by maximum likelihood",
                 "tarnix");
    app.set_help_flag();  // handled below, so that --help works with other flags missing
    app.footer(kExample);
    std::string bfile, vcf, ped;
    bool help = false, version = false;
    app.add_flag("-h,--help", help, "Print this help and exit");
    app.add_flag("--version", version, "Print the version and the vector instructions in use, and exit");
    auto *o_bfile = app.add_option("--bfile", bfile, "PLINK binary input: PREFIX.bed, .bim, .fam")->type_name("PREFIX");
    auto *o_vcf = app.add_option("--vcf", vcf, "VCF or BCF input (plain or bgzipped)")->type_name("FILE");
    auto *o_ped = app.add_option("--ped", ped, "PLINK text input: PREFIX.ped, .map")->type_name("PREFIX");
    o_bfile->excludes(o_vcf)->excludes(o_ped);
    o_vcf->excludes(o_ped);
    AnalysisFlags analysis;
    add_analysis_flags(app, &analysis);
    app.add_option("--threads", fo.threads, "Worker threads; results do not depend on it")
        ->check(CLI::Range(1, 1024))->default_str(std::to_string(fo.threads) + " (all cores)")->type_name("T");
    app.add_option("--seed", fo.seed, "Seed of the random start values")->default_val(fo.seed)->type_name("S");
    app.add_option("--out", cmd->out_prefix, "Output prefix (default: the input's name without directory)")
        ->type_name("PREFIX");
    app.add_option("--tol", fo.tol, "Stop when an iteration gains less log-likelihood than this")
        ->check(CLI::NonNegativeNumber)->default_val(fo.tol)->type_name("X");
    app.add_option("--max-iter", fo.max_iter, "Iterations at most; 0 scores the start values")
        ->check(CLI::Range(0, 1000000000))->default_val(fo.max_iter)->type_name("N");
    app.add_option("--init-q", cmd->init_q, "Start Q from this file (ADMIXTURE .Q layout)")->type_name("FILE");
    app.add_option("--init-p", cmd->init_p, "Start P from this file (ADMIXTURE .P layout)")->type_name("FILE");
    auto *o_sup = app.add_option("--supervised", cmd->supervised,
                                 "ADMIXTURE .pop file: a population name or - per individual; named "
                                 "individuals are fixed to their population")->type_name("FILE.pop");
    auto *o_proj = app.add_option("--project", cmd->project, "Fix P from this .P file and estimate Q only")
        ->type_name("FILE.P");
    o_proj->excludes(o_sup);
    app.add_option("--maf", cmd->filters.maf, "Drop markers with minor allele frequency below X (as plink)")
        ->default_str("0 (off)")->type_name("X");
    app.add_option("--geno", cmd->filters.geno, "Drop markers missing in more than this fraction of individuals")
        ->default_str("1 (off)")->type_name("X");
    app.add_option("--mind", cmd->filters.mind, "Drop individuals missing at more than this fraction of markers")
        ->default_str("1 (off)")->type_name("X");
    auto *o_ckpt = app.add_option("--checkpoint-every", cmd->checkpoint_every,
                                  "Save the fit's state to PREFIX.K.ckpt at the end of an iteration once SECONDS "
                                  "have passed since the last save (0: every iteration); removed when the run "
                                  "completes")
        ->check([](const std::string &v) {
            // strtod accepts what CLI11 turns into the double; only the sign is left to check.
            return std::strtod(v.c_str(), nullptr) >= 0 ? std::string() : std::string("SECONDS must be 0 or more");
        })
        ->type_name("SECONDS");
    auto *o_resume = app.add_option("--resume", cmd->resume,
                                    "Continue the fit saved in this checkpoint; the data and options must be the "
                                    "ones it was made with (threads may differ), and the result is the "
                                    "uninterrupted run's")
        ->type_name("FILE.ckpt");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        std::string m = e.what();
        if (m.empty()) m = e.get_name();
        return Status::error(StatusCode::usage, m);
    }
    *help_text = app.help() ;
    if (help) {
        cmd->help = true;
        return Status();
    }
    if (version) {
        cmd->version = true;
        return Status();
    }
    if (!app.remaining().empty()) return Status::error(StatusCode::usage, "unexpected argument " + app.remaining()[0]);
    if (bfile.empty() && vcf.empty() && ped.empty())
        return Status::error(StatusCode::usage, "an input is required: --bfile PREFIX, --vcf FILE or --ped PREFIX");
    TARNIX_RETURN_IF_ERROR(finish_analysis_flags(analysis, cmd));
    if (!bfile.empty()) cmd->input = InputSpec{InputFormat::bed, bfile};
    if (!vcf.empty()) cmd->input = InputSpec{InputFormat::vcf, vcf};
    if (!ped.empty()) cmd->input = InputSpec{InputFormat::ped, ped};
    if (!cmd->project.empty() && !cmd->init_p.empty())
        return Status::error(StatusCode::usage, "--project and --init-p both give P: use one");
    if (cmd->out_prefix.empty()) cmd->out_prefix = basename_of(cmd->input.path);
    if ((o_ckpt->count() > 0 || o_resume->count() > 0) && analysis_requested(*cmd))
        return Status::error(StatusCode::usage,
                             std::string(o_ckpt->count() > 0 ? "--checkpoint-every" : "--resume") +
                                 " applies to a single fit: one --K, without --reps, --cv, -B, --labels or --report");
    return check_filter_options(cmd->filters);
}

namespace {

// Progress to the terminal and into the log text.
class ConsoleProgress : public ProgressSink {
  public:
    explicit ConsoleProgress(std::string *log) : log_(log) {}
    void iteration(const IterationReport &r) override
    {
        const std::string b = iteration_line(r);
        std::fputs(b.c_str(), stdout);
        std::fflush(stdout);
        *log_ += b;
    }
    void note(const std::string &line) override
    {
        std::printf("%s\n", line.c_str());
        *log_ += line + "\n";
    }

  private:
    std::string *log_;
};

// With a .bim next to the projected P file (PREFIX.K.P beside PREFIX.bim),
// the markers must be the same, by name, in the same order.
Status check_projection_markers(const std::string &p_file, const GenotypeStore &store, int K)
{
    const std::string tail = "." + std::to_string(K) + ".P";
    if (p_file.size() <= tail.size() || p_file.compare(p_file.size() - tail.size(), tail.size(), tail) != 0)
        return Status();
    const std::string bim = p_file.substr(0, p_file.size() - tail.size()) + ".bim";
    std::ifstream probe(bim);
    if (!probe) return Status();
    WholeFile file;
    TARNIX_RETURN_IF_ERROR(read_whole_file(bim, &file));
    LineCursor cur(file.text());
    std::string_view line;
    std::vector<std::string_view> f;
    size_t j = 0;
    while (cur.next(&line)) {
        if (is_blank(line)) continue;
        split_fields(line, &f);
        if (j >= store.markers.size() || f.size() < 2 || f[1] != store.markers[j].name)
            return Status::error(StatusCode::invalid_input,
                                 bim + ", line " + std::to_string(cur.line_number()) +
                                     ": marker does not match marker " + std::to_string(j + 1) +
                                     " of the input; --project needs the same markers in the same order");
        j++;
    }
    if (j != store.markers.size())
        return Status::error(StatusCode::invalid_input, bim + ": " + std::to_string(j) + " markers, the input has " +
                                                            std::to_string(store.markers.size()));
    return Status();
}

int fail(const Status &s)
{
    std::fprintf(stderr, "tarnix: %s\n", s.message().c_str());
    return s.code() == StatusCode::usage ? 2 : 1;
}

}  // namespace

std::string fit_summary_lines(const FitResult &res, double wall, size_t *held_end)
{
    char line[512];
    std::snprintf(line, sizeof line,
                  "markers with one allele (or no call), P held at the bound, not estimated: %" PRId64 "\n"
                  "individuals without calls (Q kept at its start): %" PRId64 "\n",
                  res.constant_markers, res.individuals_without_calls);
    std::string text = line;
    *held_end = text.size();
    std::snprintf(line, sizeof line,
                  "final log-likelihood: %.6f\niterations: %d (updates: %" PRId64 ")%s\nfit time: %.3fs\n"
                  "wall time: %.3fs\n",
                  res.loglik, res.iterations, res.updates, res.converged ? ", converged" : ", not converged",
                  res.seconds, wall);
    return text + line;
}

int engine_main(int argc, char **argv)
{
    EngineCommand cmd;
    std::string help;
    Status st = parse_engine_command(argc, argv, &cmd, &help);
    if (!st.ok()) {
        std::fprintf(stderr, "tarnix: %s\nRun 'tarnix --help' for the flags.\n", st.message().c_str());
        return 2;
    }
    if (cmd.help) {
        std::fputs(help.c_str(), stdout);
        return 0;
    }
    const char *simd = simd_level_name(simd_level());
    if (cmd.version) {
        std::printf("tarnix %s (SIMD: %s)\n", TARNIX_VERSION, simd);
        return 0;
    }
    const auto t0 = std::chrono::steady_clock::now();
    FitOptions &fo = cmd.fit;
    std::string log;
    log += "tarnix " + std::string(TARNIX_VERSION) + "\n";
    log += "command: " + cmd.command_line + "\n";
    char line[512];
    std::snprintf(line, sizeof line, "seed: %" PRIu64 "\nthreads: %d\nSIMD: %s\nK: %d\n", fo.seed, fo.threads, simd,
                  fo.K);
    log += line;
    log += describe_convergence(fo) + "\n";
    log += "bounds: P and Q in [" + fmt("%g", fo.eps) + ", 1 - " + fmt("%g", fo.eps) + "]\n";
    std::fputs(log.c_str(), stdout);

    GenotypeStore store;
    ReadReport rr;
    st = read_genotypes(cmd.input, &store, &rr);
    if (!st.ok()) return fail(st);
    const size_t I0 = store.individuals.size(), M0 = store.markers.size();
    FilterReport filtered;
    st = apply_filters(cmd.filters, &store, &filtered);
    if (!st.ok()) return fail(st);
    const size_t I = store.individuals.size(), M = store.markers.size(), K = static_cast<size_t>(fo.K);
    std::snprintf(line, sizeof line, "data: %zu individuals, %zu markers read; %zu individuals, %zu markers kept\n",
                  I0, M0, I, M);
    std::string data_lines = line;
    for (const auto &n : rr.notes) data_lines += "note: " + n + "\n";
    for (const auto &n : filtered.lines) data_lines += "filter: " + n + "\n";
    std::fputs(data_lines.c_str(), stdout);
    log += data_lines;

    StartValues start;
    bool have_start = false;
    if (!cmd.init_q.empty()) {
        st = read_matrix(cmd.init_q, I, K, &start.Q);
        if (!st.ok()) return fail(st);
        have_start = true;
    }
    const std::string p_file = !cmd.project.empty() ? cmd.project : cmd.init_p;
    if (!p_file.empty()) {
        st = read_matrix(p_file, M, K, &start.P);
        if (!st.ok()) return fail(st);
        if (!cmd.project.empty()) {
            st = check_projection_markers(p_file, store, fo.K);
            if (!st.ok()) return fail(st);
            fo.fix_p = true;
        }
        have_start = true;
    }
    if (!cmd.supervised.empty()) {
        PopAssignment pa;
        st = read_pop_file(cmd.supervised, I, &pa);
        if (!st.ok()) return fail(st);
        if (pa.names.size() > K)
            return fail(Status::error(StatusCode::usage, "--K " + std::to_string(K) + " is less than the " +
                                                             std::to_string(pa.names.size()) + " populations named in " +
                                                             cmd.supervised));
        fo.fixed_component = pa.component;
        std::string s = "supervised: " + cmd.supervised + ":";
        for (size_t c = 0; c < pa.names.size(); c++) s += " " + pa.names[c] + "=component " + std::to_string(c + 1);
        s += "\n";
        std::fputs(s.c_str(), stdout);
        log += s;
    }

    if (analysis_requested(cmd)) {
        st = run_analysis_command(cmd, store, have_start ? &start : nullptr, log);
        return st.ok() ? 0 : fail(st);
    }
    const std::string base = cmd.out_prefix + "." + std::to_string(K);
    const std::string ckpt_path = base + ".ckpt";
    FitHooks hooks;
    Checkpoint saved;
    std::unique_ptr<TimedCheckpointWriter> writer;
    if (cmd.checkpoint_every >= 0 || !cmd.resume.empty()) {
        // Everything the fit's path depends on; the filters act before the
        // store is hashed, but a checkpoint made under other filters is
        // refused by name rather than by the data they happened to leave.
        RunIdentity id;
        id.add("--maf", exact_text(cmd.filters.maf));
        id.add("--geno", exact_text(cmd.filters.geno));
        id.add("--mind", exact_text(cmd.filters.mind));
        const RunIdentity fit_facts = fit_identity(store, fo, have_start ? &start : nullptr);
        id.facts.insert(id.facts.end(), fit_facts.facts.begin(), fit_facts.facts.end());
        std::string lines;
        if (!cmd.resume.empty()) {
            st = read_checkpoint(cmd.resume, &saved);
            if (!st.ok()) return fail(st);
            st = compare_identity(saved.identity, id);
            if (!st.ok()) return fail(st.with_context(cmd.resume + ": "));
            hooks.resume = &saved.state;
            lines += "resumed: from " + cmd.resume + " after iteration " + std::to_string(saved.state.iteration) +
                     " (log-likelihood " + fmt("%.6f", saved.state.prev_loglik) + ")\n";
        }
        if (cmd.checkpoint_every >= 0) {
            writer.reset(new TimedCheckpointWriter(ckpt_path, cmd.checkpoint_every, id));
            hooks.checkpoint = writer.get();
            lines += "checkpoint: " + ckpt_path + " at the end of an iteration every " +
                     fmt("%g", cmd.checkpoint_every) + " s or more; removed when the run completes\n";
        }
        std::fputs(lines.c_str(), stdout);
        log += lines;
    }
    FitResult res;
    ConsoleProgress progress(&log);
    st = fit(store, fo, have_start ? &start : nullptr, &res, &progress, hooks);
    if (!st.ok()) {
        const int status = fail(st);
        if (writer != nullptr && writer->written() > 0)
            std::fprintf(stderr, "tarnix: the last checkpoint, %s, continues with --resume %s\n", ckpt_path.c_str(),
                         ckpt_path.c_str());
        return status;
    }

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    size_t held_end = 0;
    const std::string summary = fit_summary_lines(res, wall, &held_end);
    DeferInterrupts writing;
    st = write_matrix(base + ".Q", res.Q, I, K);
    if (st.ok()) st = write_matrix(base + ".P", res.P, M, K);
    if (st.ok()) st = write_file_atomically(base + ".log", log + summary);
    if (!st.ok()) {
        // Each file is renamed into place only when complete, but a run that
        // fails at P must not leave its new Q beside an older run's P and log.
        for (const char *ext : {".Q", ".P", ".log"}) std::remove((base + ext).c_str());
        return fail(st);
    }
    writing.complete();
    std::fputs(summary.substr(0, held_end).c_str(), stdout);
    // Only now that the outputs are in place is the checkpoint of no more
    // use; one under another name given to --resume is the user's to keep.
    if ((cmd.checkpoint_every >= 0 || cmd.resume == ckpt_path) && std::remove(ckpt_path.c_str()) == 0)
        std::printf("removed the checkpoint %s: the run completed\n", ckpt_path.c_str());
    std::printf("final log-likelihood %.6f after %d iterations (%s) in %.2fs; wrote %s.Q, %s.P, %s.log\n",
                res.loglik, res.iterations, res.converged ? "converged" : "not converged", wall, base.c_str(),
                base.c_str(), base.c_str());
    return 0;
}

}  // namespace tarnix
