/*
 * Turns the flag form of the command line into an EngineCommand. It declares the options, most of
 * them bound straight to fields of the RunSpec, lets CLI11 parse, and then settles what one option
 * cannot decide alone: help or version, which input was meant, where the sexes come from and the
 * output prefix. The input flags are built from the input_formats() table, and the analysis flags
 * are added and finished through analysis_cli.h. Problems come back as a usage Status, nothing is
 * printed here, and RunSpec::validate() has the last word on the completed spec.
 */
#include "engine_cli.h"

#include <cstdlib>

#include <CLI/CLI.hpp>

#include "analysis_cli.h"
#include "input_formats.h"

namespace tarnix {

namespace {

// Printed below the option list by app.footer(). Nothing ties this text to the options declared
// further down, so a renamed flag or output file has to be changed here by hand.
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
    "Other forms:\n"
    "  tarnix [options] FILE.bed K   (also FILE.pgen, FILE.ped, FILE.geno, FILE.vcf.gz, FILE.bcf, a PLINK prefix)\n"
    "    ADMIXTURE's command line: its options -jN, -s N|time, -C X (--tol), -c X (--refit-tol),\n"
    "    --cv[=V], -B[N], --supervised (FILE.pop), -P\n"
    "    (FILE.K.P.in), --haploid=\"male:23,24\" and the flags above; files FILE.K.Q, FILE.K.P in\n"
    "    the current directory.\n"
    "  tarnix PARAMFILE   the classic mode: one argument, a parameter file.\n";

// The default output name for an input path: the directory goes first, then a known format ending.
// Only when no such ending was found is a bare .gz removed, so "d/x.foo.gz" becomes "x.foo" if the
// formats do not know the name. A file called just ".gz" keeps its name, as the result would be
// empty.
std::string basename_of(std::string path)
{
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) path = path.substr(slash + 1);
    const std::string stem = strip_format_ending(path);
    if (stem != path) return stem;
    const std::string gz = ".gz";
    if (path.size() > gz.size() && path.compare(path.size() - gz.size(), gz.size(), gz) == 0)
        return path.substr(0, path.size() - gz.size());
    return path;
}

}  // namespace

// Declares, parses, then resolves, in that order. The options point into *out and into locals of
// this function, so none of those may be moved or replaced before the parse. *help_text is set
// only when the parse succeeds, and after an error *out may be partly filled.
Status parse_engine_command(int argc, char **argv, EngineCommand *out, std::string *help_text)
{
    *out = EngineCommand();
    RunSpec *cmd = &out->run;
    FitOptions &fo = cmd->fit;
    // The program's own path is replaced by its plain name, so "./bin/tarnix --K 3" is recorded as
    // "tarnix --K 3" wherever it was started from.
    for (int a = 0; a < argc; a++) cmd->command_line += (a ? " " : "") + std::string(a ? argv[a] : "tarnix");

    CLI::App app("tarnix: ancestry proportions (Q) and population allele frequencies (P) by maximum likelihood",
                 "tarnix");
    app.set_help_flag();  // handled below, so that --help works with other flags missing
    app.footer(kExample);
    // Ordinary flags to CLI11, so they do not end the parse early: a command with --help and an
    // unknown option is still a usage error.
    bool help = false, version = false;
    app.add_flag("-h,--help", help, "Print this help and exit");
    app.add_flag("--version", version, "Print the version and the vector instructions in use, and exit");
    // One flag per input format (input_formats.h), shared by the rows
    // that are readings of one format; at most one input.
    struct InputFlag {
        // Points into the table returned by input_formats(); rows are compared by address below,
        // so the table must stay in place.
        const InputFormatRow *row;
        std::string value;
        CLI::Option *option;
    };
    std::vector<InputFlag> inputs;
    inputs.reserve(input_formats().size());  // the options hold pointers to the values
    // Keeps a row only if the lookup by its flag returns that very row. Rows sharing a flag thus
    // register it once; CLI11 throws when the same name is added twice.
    for (const InputFormatRow &row : input_formats())
        if (input_format_by_flag(row.flag) == &row) inputs.push_back({&row, std::string(), nullptr});
    for (InputFlag &in : inputs) in.option = app.add_option(in.row->flag, in.value, in.row->help)->type_name(in.row->value_name);
    // A row's flags naming one file each (PLINK 2's --pgen, --psam,
    // --pvar): the genotypes' flag is an input flag of its own.
    struct NamedFiles {
        // One set of separately named files. An entry of `options` stays null where the row has no
        // such flag, but options[0] is always set, because only rows with a genotypes flag get
        // here.
        const InputFormatRow *row;
        std::string genotypes, individuals, markers;
        CLI::Option *options[3];
    };
    std::vector<NamedFiles> named;
    // All entries are pushed before the next loop binds options to their strings. Binding while
    // the vector still grew would leave the options pointing at moved-from strings.
    for (const InputFlag &in : inputs)
        if (in.row->genotypes_flag.flag != nullptr) named.push_back({in.row, "", "", "", {nullptr, nullptr, nullptr}});
    for (NamedFiles &n : named) {
        // The three arrays run in parallel, with 0 for genotypes, 1 for individuals and 2 for
        // markers, the same order as NamedFiles::options.
        const FileFlag *flags[3] = {&n.row->genotypes_flag, &n.row->individuals_flag, &n.row->markers_flag};
        std::string *values[3] = {&n.genotypes, &n.individuals, &n.markers};
        for (int f = 0; f < 3; f++)
            if (flags[f]->flag != nullptr)
                n.options[f] = app.add_option(flags[f]->flag, *values[f], flags[f]->help)->type_name("FILE");
    }
    // Every flag that can name the input by itself. The individuals and markers flags are left out
    // on purpose, since they may accompany either the set's own flag or its genotypes flag.
    std::vector<CLI::Option *> input_options;
    for (const InputFlag &in : inputs) input_options.push_back(in.option);
    for (const NamedFiles &n : named) input_options.push_back(n.options[0]);
    // Each pair is excluded once, as CLI11 records an exclusion on both options: three flags give
    // the pairs 0-1, 0-2 and 1-2.
    for (size_t a = 0; a < input_options.size(); a++)
        for (size_t b = a + 1; b < input_options.size(); b++) input_options[a]->excludes(input_options[b]);
    app.add_flag("--ngsadmix-names", cmd->ngsadmix_names,
                 "Also write PREFIX.K.qopt and PREFIX.K.fopt.gz (gzip) in NGSadmix's layout, for its scripts");
    // Kept in a local because its meaning depends on the format, which is known only after the
    // parse: it gives either sexes or the individuals' names.
    std::string fam;
    auto *o_fam = app.add_option("--fam", fam,
                                 "Names of a --beagle file's individuals, or the sexes of a --vcf's samples (PLINK "
                                 ".fam)")
                      ->type_name("FILE.fam");
    auto *o_sex = app.add_option("--update-sex", cmd->sex_file,
                                 "Sexes of the individuals, for --haploid: lines FID IID SEX (1 or M male, 2 or F "
                                 "female, 0 unknown) as for plink --update-sex, or a .fam; a VCF sample is matched "
                                 "by its name as IID or as FID_IID")
                      ->type_name("FILE");
    // get_option() throws if --vcf does not exist yet, so this has to stay after the loop that
    // adds the input flags.
    std::string vcf_field = "GT";
    app.add_option("--gl", vcf_field,
                   "What a --vcf is read from: GT (calls), or the genotype likelihoods of FORMAT PL or GL")
        ->check(CLI::IsMember({"GT", "PL", "GL"}))
        ->default_str("GT")
        ->type_name("GT|PL|GL")
        ->needs(app.get_option("--vcf"));
    AnalysisFlags analysis;
    add_analysis_flags(app, &analysis);
    // The range is not checked here but by check_thread_count() after the parse, where --help and
    // --version skip it.
    app.add_option("--threads", fo.threads,
                   "Worker threads, 1 to " + std::to_string(kThreadsPerCpu) + " per CPU this process may run on (at most " +
                       std::to_string(kMaxThreads) + "); results do not depend on it")
        ->default_str(std::to_string(fo.threads) + " (the CPUs this process may run on: its affinity mask, bounded by "
                                                   "its cgroup's CPU quota)")
        ->type_name("T");
    // CLI11 takes an empty string from a check as acceptance and any other as the error's text.
    app.add_option("--seed", fo.seed, "Seed of the random start values (0 to 2^64 - 1)")
        ->check([](const std::string &v) {
            // An unsigned option would take -1 as 2^64 - 1 without a word.
            return v.find('-') == std::string::npos ? std::string() : std::string("a seed cannot be negative");
        })
        ->default_val(fo.seed)->type_name("S");
    app.add_option("--out", cmd->out_prefix,
                   "Output prefix (default: the input's name without directory); ending in '/': a folder, "
                   "the files named after the input in it")
        ->type_name("PREFIX");
    app.add_option("--tol", fo.tol,
                   "Stop when two iterations in a row gain less log-likelihood than this (and the gain still "
                   "to come, extrapolated, is below it too)")
        ->check(CLI::NonNegativeNumber)->default_val(fo.tol)->type_name("X");
    app.add_option("--max-iter", fo.max_iter, "Iterations at most; 0 scores the start values")
        ->check(CLI::Range(0, 1000000000))->default_val(fo.max_iter)->type_name("N");
    // CLI11 fills a string, which is mapped back to the enum after the parse. It starts from
    // fo.start so that the help shows the real default and an absent flag changes nothing.
    std::string start_kind = fo.start == FitOptions::Start::sketch ? "sketch" : "random";
    app.add_option("--start", start_kind,
                   "How a fit begins: sketch (starts from the data's leading directions, raced; a "
                   "--supervised fit starts at random) or random (the best of three random starts and no pair "
                   "moves, as earlier versions searched)")
        ->check(CLI::IsMember({"sketch", "random"}))->default_str(start_kind)->type_name("sketch|random");
    app.add_option("--starts", fo.sketch_starts,
                   "Sketch starts raced; the worse half is dropped every few updates")
        ->check(CLI::Range(1, 64))->default_val(fo.sketch_starts)->type_name("N");
    app.add_option("--pair-moves", fo.pair_move_rounds,
                   "Rounds of moves after a sketch-started fit converges: the individuals whose residuals "
                   "correlate most are moved into one component and the fit climbs again, kept when it ends "
                   "higher; 0 for none")
        ->check(CLI::Range(0, 100))->default_val(fo.pair_move_rounds)->type_name("N");
    app.add_option("--init-q", cmd->init_q, "Start Q from this file (ADMIXTURE .Q layout)")->type_name("FILE");
    app.add_option("--init-p", cmd->init_p, "Start P from this file (ADMIXTURE .P layout)")->type_name("FILE");
    auto *o_sup = app.add_option("--supervised", cmd->supervised,
                                 "ADMIXTURE .pop file: a population name or - per individual; named "
                                 "individuals are fixed to their population. Or EIGENSOFT's .ind: FILE.ind fixes "
                                 "everyone to its population column, FILE.ind:POP1,POP2 those of the listed ones")
                     ->type_name("FILE.pop");
    auto *o_proj = app.add_option("--project", cmd->project, "Fix P from this .P file and estimate Q only")
        ->type_name("FILE.P");
    // For the help's "Excludes"; RunSpec::validate() holds the rule.
    o_proj->excludes(o_sup);
    app.add_option("--haploid", cmd->haploid,
                   "Chromosomes males carry once, as male:23,24 (sex 1 in the .fam; a male's "
                   "heterozygous call there is an error)")
        ->type_name("male:LIST");
    // default_str(), not default_val(): "0 (off)" is not a number and is only shown in the help.
    // The field keeps the value the spec was made with; the same holds for the filters below.
    app.add_option("--maf", cmd->filters.maf, "Drop markers with minor allele frequency below X (as plink)")
        ->default_str("0 (off)")->type_name("X");
    app.add_option("--geno", cmd->filters.geno, "Drop markers missing in more than this fraction of individuals")
        ->default_str("1 (off)")->type_name("X");
    app.add_option("--mind", cmd->filters.mind,
                   "Drop individuals missing at more than this fraction of markers")
        ->default_str("1 (off)")->type_name("X");
    // The casts make the range 64-bit; a plain 1 << 40 would overflow int.
    app.add_option("--min-ind", cmd->filters.min_ind,
                   "Genotype likelihoods: drop markers with fewer than N individuals whose "
                   "likelihoods are informative (not all equal)")
        ->check(CLI::Range(int64_t(0), int64_t(1) << 40))->default_str("0 (off)")->type_name("N");
    // A NaN also fails the >= 0 test, so it is refused along with negative numbers.
    app.add_option("--checkpoint-every", cmd->checkpoint_every,
                   "Save the fit's state to PREFIX.K.ckpt at the end of an iteration once SECONDS "
                   "have passed since the last save (0: every iteration); removed when the run "
                   "completes")
        ->check([](const std::string &v) {
            // strtod accepts what CLI11 turns into the double; only the sign is left to check.
            return std::strtod(v.c_str(), nullptr) >= 0 ? std::string() : std::string("SECONDS must be 0 or more");
        })
        ->type_name("SECONDS");
    app.add_option("--resume", cmd->resume,
                   "Continue the fit saved in this checkpoint; the data and options must be the "
                   "ones it was made with (threads may differ), and the result is the "
                   "uninterrupted run's")
        ->type_name("FILE.ckpt");

    // CLI11 reports bad input by throwing; catching its base class here turns every such error
    // into a Status. An error without a message falls back to its type's name, so the user never
    // sees an empty line.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        std::string m = e.what();
        if (m.empty()) m = e.get_name();
        return Status::error(StatusCode::usage, m);
    }
    *help_text = app.help();
    // IsMember has already limited the text to the two names, so whatever is not "random" is
    // "sketch".
    fo.start = start_kind == "random" ? FitOptions::Start::random : FitOptions::Start::sketch;
    if (!help && !version) {
        const Status threads = check_thread_count(fo.threads);
        // The "--" is joined directly to the message, which therefore has to begin with the flag's
        // name.
        if (!threads.ok()) return Status::error(StatusCode::usage, "--" + threads.message());
    }
    // Help wins when both flags are given, so at most one of the two is set. Returning here is
    // what lets them work without --K or an input; the run in *out is not validated in that case.
    if (help || version) {
        out->help = help;
        out->version = !help;
        return Status();
    }
    if (!app.remaining().empty()) return Status::error(StatusCode::usage, "unexpected argument " + app.remaining()[0]);
    // At most one input can be set, as the flags exclude each other. An empty value, as from an
    // unset shell variable, counts as not given.
    const InputFlag *given = nullptr;
    for (const InputFlag &in : inputs)
        if (!in.value.empty()) given = &in;
    const NamedFiles *by_name = nullptr;
    for (const NamedFiles &n : named) {
        const bool set = !n.genotypes.empty() || !n.individuals.empty() || !n.markers.empty();
        // Individuals or markers alone do not say where the genotypes are, so they need the
        // genotypes flag or the set's own flag. The message names the markers flag if that was
        // typed, otherwise the individuals flag.
        if (set && n.genotypes.empty() && (given == nullptr || given->row != n.row))
            return Status::error(StatusCode::usage,
                                 std::string(n.markers.empty() ? n.row->individuals_flag.flag : n.row->markers_flag.flag) +
                                     " names a file of a " + n.row->name + " set: give " + n.row->flag + " " +
                                     n.row->value_name + " or " + n.row->genotypes_flag.flag + " FILE with it");
        if (set) by_name = &n;
    }
    // Only the genotypes file was named: `given` now points at that row's input flag, whose value
    // is still empty. The empty value is what later tells that the path must be derived.
    if (given == nullptr && by_name != nullptr)
        for (const InputFlag &in : inputs)
            if (in.row == by_name->row) given = &in;
    if (given == nullptr)
        return Status::error(StatusCode::usage,
                             "an input is required: " +
                                 join_list(input_flags([](const InputFormatRow &) { return true; }, true)));
    // Comes after the input check, so a command lacking both is told about the input first. It
    // also needs the start and projection files that the parse stored in *cmd.
    TARNIX_RETURN_IF_ERROR(finish_analysis_flags(analysis, cmd));
    cmd->input.format = given->row->format;
    cmd->input.path = given->value;
    if (by_name != nullptr) {
        // --pgen FILE alone: the other files beside it, named as its prefix's.
        const std::string &g = by_name->genotypes, ext = by_name->row->genotypes;
        // Where the row's ending is .pgen, "d/x.pgen" gives the path "d/x", while a name with
        // another ending is used whole. The strict > keeps a name made of the ending alone from
        // becoming an empty path.
        const bool has_ext = g.size() > ext.size() && g.compare(g.size() - ext.size(), ext.size(), ext) == 0;
        if (given->value.empty()) cmd->input.path = has_ext ? g.substr(0, g.size() - ext.size()) : g;
        // Empty where a flag was not typed.
        cmd->input.genotypes_file = by_name->genotypes;
        cmd->input.individuals_file = by_name->individuals;
        cmd->input.markers_file = by_name->markers;
    }
    cmd->input.vcf_field = vcf_field == "PL" ? VcfField::pl : vcf_field == "GL" ? VcfField::gl : VcfField::gt;
    // A VCF names its samples itself; a .fam beside it can only give sexes.
    if (o_fam->count() > 0) {
        // Looked up from the filled input rather than taken from given->row, since rows that read
        // one format differently share a flag. The input's fields must therefore be set before
        // this.
        const InputFormatRow &format = input_format_row(cmd->input);
        // A conflict only where --fam can give nothing but sexes. For other formats it names the
        // individuals, and --update-sex may stand beside it.
        if (format.fam_sexes && o_sex->count() > 0)
            return Status::error(StatusCode::usage, "--fam and --update-sex both give the sexes: use one");
        if (format.fam_sexes) {
            // From here on the sexes are read as if from --update-sex; sex_flag records which flag
            // really named the file.
            cmd->sex_file = fam;
            cmd->sex_flag = "--fam";
        } else {
            cmd->input.fam = fam;  // validate() refuses it where the input names its individuals itself
        }
    }
    // A bgzipped VCF or a BCF is decompressed beside the reading thread.
    cmd->input.threads = fo.threads - 1;
    // For the input "data/hapmap3", no --out gives "hapmap3" in the working directory, "res/"
    // gives "res/hapmap3" and "res" stays as typed. empty() is tested first because back() on an
    // empty string is undefined.
    if (cmd->out_prefix.empty() || cmd->out_prefix.back() == '/')
        cmd->out_prefix += basename_of(cmd->input.path);
    // Must stay last: the rules that span several options need the input, the analysis and the
    // prefix in their final form.
    return cmd->validate();
}

}  // namespace tarnix
