/*
 * Registers the flags of an analysis across K on a CLI11 app and, once the command line is parsed,
 * turns what was typed into spec->analysis and spec->fit.K. Both halves share one AnalysisFlags:
 * the first binds its fields and keeps the option pointers, the second asks those pointers whether
 * a flag was typed and then reads the fields. The order is therefore add, parse, finish, with the
 * same struct and app alive throughout. Checking stops at the first error, so a failed finish
 * leaves the spec partly filled.
 */
#include "analysis_cli.h"

#include <algorithm>
#include <cstdio>

#include "palette.h"


namespace tarnix {

// CLI11 keeps references to the fields of *f and writes them during the parse, so the struct must
// neither move nor die before then. The option pointers stored in it belong to `app` and are valid
// only while the app lives.
void add_analysis_flags(CLI::App &app, AnalysisFlags *f)
{
    const AnalysisDefaults d = analysis_defaults();
    // Not marked required for CLI11: finish_analysis_flags() reports a missing --K, so a parse for
    // --help alone succeeds without it.
    app.add_option("--K", f->k_text,
                   "Number of ancestral populations (required): N, a range A-B or a list such as 2,3,5; "
                   "the data are read once for all")
        ->type_name("K");
    // default_val() also writes the default into reps_value, which starts at 0 in the struct and
    // would otherwise fail the later check for 1 to 10000.
    f->reps = app.add_option("--reps", f->reps_value,
                             "Runs per K, seeds S, S+1, ...; the best run's files are PREFIX.K.Q/.P, each run's "
                             "PREFIX.K.rR.Q/.P")
                  ->default_val(d.reps)->type_name("R");
    // expected(0, 1) lets the value be left out, so the text alone cannot show whether the flag
    // was typed; the stored pointer's count() does.
    f->cv = app.add_option("--cv", f->cv_text,
                           "Cross-validation with V folds (ADMIXTURE's error; V when not given: the default shown): "
                           "one 'CV error (K=..)' line per K")
                ->expected(0, 1)->type_name("[V]")->default_str(std::to_string(d.cv_folds));
    f->bootstrap = app.add_option("-B,--bootstrap", f->bootstrap_text,
                                  "Standard errors of Q from N bootstrap replicates over markers (N when not given: the "
                                  "default shown): PREFIX.K.Q_se")
                       ->expected(0, 1)->type_name("[N]")->default_str(std::to_string(d.bootstrap));
    // default_str() changes only the help. Without the flag the field keeps -1, and since a typed
    // negative is refused, a negative value can only mean "not given".
    app.add_option("--refit-tol", f->refit_tol,
                   "Tolerance of the cross-validation and bootstrap re-fits (ADMIXTURE's -c); the point "
                   "estimate keeps --tol")
        ->check(CLI::NonNegativeNumber)->default_str("--tol")->type_name("X");
    f->labels = app.add_option("--labels", f->labels_file,
                               "Population of each individual for the plots: lines 'FID IID POP', 'IID POP' or "
                               "'POP' alone in .fam order, or an EIGENSOFT .ind; a header line, tabs and names with spaces are read "
                               "(default: the .fam family ID when it names populations, else no groups)")
                    ->type_name("FILE");
    f->sort_by = app.add_option("--sort-by", f->sort_by_text,
                                "Order individuals within a group by their share of component k at K (the "
                                "legend's numbers), largest first (default: by each one's largest component)")
                     ->type_name("K:k");
    f->eval = app.add_flag("--eval", f->eval_flag,
                           "Goodness of fit of each K's best run: the correlation of residuals between individuals "
                           "(evalAdmix's statistic) in PREFIX.K.corres and as a heatmap in the report");
    f->eval_steps = app.add_option("--eval-steps", f->eval_steps_value,
                                   "With --eval: EM steps that re-estimate P without each individual (evalAdmix's "
                                   "-nIts; 0: the fitted P, biased by about -1/I)")
                        ->default_val(d.eval_steps)->type_name("N");
    // Default-constructed only to show its font size as the flag's default, so that help and
    // drawing agree.
    const FigureOptions fig;
    f->group_order = app.add_option("--group-order", f->group_order_text,
                                    "Groups of the plots left to right: A,B,C or a file of one name a line; groups "
                                    "not named follow (default: the order of each group's first individual)")
                         ->type_name("LIST|FILE");
    f->colours = app.add_option("--colours,--colors", f->colours_text,
                                "Colours of the aligned components, from 1: a palette (" + palette_names() +
                                    ") or a list #rrggbb,#rrggbb,...")
                     ->default_str("default")->type_name("PALETTE|LIST");
    f->plot_k = app.add_option("--plot-k", f->plot_k_text,
                               "The K drawn in the bar plot, a list as for --K of K fitted (default: every K)")
                    ->type_name("K");
    f->plot_size = app.add_option("--plot-size", f->plot_size_text,
                                  "Width and height of the bar plot in inches (PNG at 300 dpi) (default: from the "
                                  "number of individuals and panels)")
                       ->type_name("W,H");
    f->font = app.add_option("--font-size", f->font_size,
                             "Size of the bar plot's group names and labels in CSS pixels (1/96 inch); its other "
                             "text scales with it")
                  ->default_val(fig.font_size)->type_name("PX");
    f->title_option = app.add_option("--title", f->title,
                                     "Title of the bar plot; '' for none (default: 'Ancestry proportions (N "
                                     "individuals)')")
                          ->type_name("TEXT");
    f->report = app.add_flag("--report", f->report_flag,
                             "Write the plots and PREFIX.report.html also for a single run (always with several K, "
                             "--reps, --cv or a figure flag)");
}

namespace {
// Reads a flag whose value may be left out. An empty text takes the fallback, which is not checked
// against lo and hi; anything else must be a whole number in that range, and *v is left alone on
// error.
Status count_value(const std::string &flag, const std::string &text, int fallback, int lo, int hi, int *v)
{
    if (text.empty()) {
        *v = fallback;
        return Status();
    }
    // stol() stops at the first character it cannot use, so `used` is compared with the full
    // length: "10x" gives used 2 against size 3 and is refused. Text with no number, or one too
    // large for long, throws and ends with used 0, which cannot equal the length of a non-empty
    // text. The range is tested on the long, before the cast to int could cut it.
    size_t used = 0;
    long n = -1;
    try {
        n = std::stol(text, &used);
    } catch (...) {
        used = 0;
    }
    if (used != text.size() || n < lo || n > hi)
        return Status::error(StatusCode::usage, flag + ": '" + text + "' is not a whole number from " +
                                                    std::to_string(lo) + " to " + std::to_string(hi));
    *v = static_cast<int>(n);
    return Status();
}

// Each figure flag's value, checked; errors name the flag.
Status finish_figure_flags(const AnalysisFlags &f, const std::vector<int> &k_values, FigureOptions *fig)
{
    // Puts the flag's name before a parser's message and keeps its status code, as the parsers are
    // not told which flag they serve.
    auto named = [](const char *flag, const Status &st) {
        return st.ok() ? st : Status::error(st.code(), std::string(flag) + ": " + st.message());
    };
    // Only typed flags are parsed; the others leave the defaults of FigureOptions in place.
    if (f.group_order->count() > 0)
        TARNIX_RETURN_IF_ERROR(named("--group-order", parse_group_order(f.group_order_text, &fig->group_order)));
    if (f.plot_k->count() > 0) TARNIX_RETURN_IF_ERROR(named("--plot-k", parse_plot_k(f.plot_k_text, k_values, &fig->plot_k)));
    // --plot-k has to be parsed before this, as it decides how many components need a colour. The
    // last entry is taken as the largest K: with K 2 to 6 fitted, --plot-k 3,4 gives 4, and
    // without it max_k is 6.
    const int max_k = fig->plot_k.empty() ? k_values.back() : fig->plot_k.back();
    if (f.colours->count() > 0) TARNIX_RETURN_IF_ERROR(named("--colours", parse_colours(f.colours_text, max_k, &fig->colours)));
    if (f.plot_size->count() > 0)
        TARNIX_RETURN_IF_ERROR(
            named("--plot-size", parse_plot_size(f.plot_size_text, &fig->width_inches, &fig->height_inches)));
    if (f.font->count() > 0) {
        TARNIX_RETURN_IF_ERROR(named("--font-size", check_font_size(f.font_size)));
        fig->font_size = f.font_size;
    }
    // Decided by count() and not by the text, because an empty title is a valid request for none.
    if (f.title_option->count() > 0) fig->title = f.title;
    return Status();
}
}  // namespace

Status finish_analysis_flags(const AnalysisFlags &f, RunSpec *spec)
{
    const AnalysisDefaults d = analysis_defaults();
    AnalysisOptions &a = spec->analysis;
    // Starts from fresh options, so nothing from an earlier fill of the same spec survives.
    a = AnalysisOptions();
    a.mode_threshold = d.mode_threshold;
    if (f.k_text.empty()) return Status::error(StatusCode::usage, "--K is required");
    Status st = parse_k_values(f.k_text, kMaxK, &a.k_values);
    if (!st.ok()) return Status::error(StatusCode::usage, "--K: " + st.message());
    if (f.reps_value < 1 || f.reps_value > 10000)
        return Status::error(StatusCode::usage, "--reps: " + std::to_string(f.reps_value) + " is not from 1 to 10000");
    a.reps = f.reps_value;
    // Without the flag cv_folds keeps its initial value; the report rule below takes a value above
    // 0 as cross-validation being on.
    if (f.cv->count() > 0) TARNIX_RETURN_IF_ERROR(count_value("--cv", f.cv_text, d.cv_folds, kMinCvFolds, kMaxCvFolds, &a.cv_folds));
    if (f.bootstrap->count() > 0)
        TARNIX_RETURN_IF_ERROR(count_value("-B", f.bootstrap_text, d.bootstrap, 2, 100000, &a.bootstrap));
    a.refit_tol = f.refit_tol;
    a.labels_file = f.labels_file;
    a.eval = f.eval_flag;
    if (f.eval_steps_value < 0 || f.eval_steps_value > 1000)
        return Status::error(StatusCode::usage,
                             "--eval-steps: " + std::to_string(f.eval_steps_value) + " is not from 0 to 1000");
    // eval_steps_value holds a default even when nothing was typed, so only count() can tell that
    // --eval-steps came without --eval.
    if (f.eval_steps->count() > 0 && !a.eval) return Status::error(StatusCode::usage, "--eval-steps needs --eval");
    a.eval_steps = f.eval_steps_value;
    // Needs a.k_values, so it must follow the parsing of --K.
    if (!f.sort_by_text.empty()) {
        st = parse_sort_by(f.sort_by_text, a.k_values, &a.sort_k, &a.sort_component);
        if (!st.ok()) return Status::error(StatusCode::usage, "--sort-by: " + st.message());
    }
    TARNIX_RETURN_IF_ERROR(finish_figure_flags(f, a.k_values, &a.figure));
    const bool figure_flag = f.group_order->count() + f.colours->count() + f.plot_k->count() + f.plot_size->count() +
                                 f.font->count() + f.title_option->count() > 0;
    // An empty plot_k means every K is drawn, so there is nothing to check. With --K 2-5 --plot-k
    // 2,3, sorting by K=4 is refused, since no panel would show that order.
    if (a.sort_k > 0 && !a.figure.plot_k.empty() &&
        std::find(a.figure.plot_k.begin(), a.figure.plot_k.end(), a.sort_k) == a.figure.plot_k.end())
        return Status::error(StatusCode::usage, "--sort-by: K=" + std::to_string(a.sort_k) + " is not drawn (--plot-k " +
                                                    f.plot_k_text + ")");
    // Anything with more than one run to compare, or a flag that only matters in the plots, turns
    // the report on. A plain --K 3 writes none unless --report is given, and -B does not count.
    a.report = f.report_flag || figure_flag || a.k_values.size() > 1 || a.reps > 1 || a.cv_folds > 0 || !a.labels_file.empty() || a.eval;
    spec->fit.K = a.k_values.front();
    // Reads the file names from the spec, not from AnalysisFlags, so the parse must already have
    // filled them in.
    if (a.k_values.size() > 1) {
        // Start values and fixed P have one K.
        for (const auto &[flag, value] : {std::pair<const char *, const std::string *>{"--init-q", &spec->init_q},
                                          {"--init-p", &spec->init_p},
                                          {"--project", &spec->project}})
            if (!value->empty())
                return Status::error(StatusCode::usage, std::string(flag) + " needs a single K, not --K " + f.k_text);
    }
    return Status();
}

}  // namespace tarnix
