// The one-page report: the bar chart, the CV plot (when CV ran), the
// sections (Fst, residuals, bootstrap) and the summary table, in a
// self-contained HTML file that runs no script and loads nothing from
// outside itself.
#ifndef TARNIX_REPORT_HTML_REPORT_H
#define TARNIX_REPORT_HTML_REPORT_H

#include <string>
#include <vector>

namespace tarnix {

struct ReportTable {
    std::string caption;  // a title above it; may be empty
    std::vector<std::string> header;
    std::vector<std::string> explanations;  // per header column, shown under the table; may be empty
    std::vector<std::vector<std::string>> rows;
};

// A file beside the page, linked by its name.
struct ReportLink {
    std::string group;  // the row it is listed in, e.g. "K=3"
    std::string file;   // the file's name (no folder)
};

// A part of the page after the plots: notes, an inlined SVG (escaping its
// own text) and tables.
struct ReportSection {
    std::string heading, id;
    std::vector<std::string> notes;
    std::string svg;
    std::vector<ReportTable> tables;
};

struct HtmlReportInput {
    std::string title;          // e.g. the output prefix
    std::string command;        // the command line that made the run
    std::string admixture_svg;  // render_barplot_svg's output
    std::string cv_svg;         // render_cv_plot_svg's output, or "" without CV
    ReportTable summary;             // with explanations: listed under it
    std::vector<ReportSection> sections;
    std::vector<std::string> notes;  // one paragraph each (K picked, modes, ...)
    std::vector<ReportLink> files;   // listed under the plots, grouped by `group` in order of first use
};

// The HTML document. Title, command, table cells, notes and file names are
// escaped; the SVGs are inlined as given (they escape their own text). A
// Content-Security-Policy meta forbids scripts and every outside load; the
// only links are relative ones to the files beside the page and, in the
// contents that a page with sections opens with, ones to its own parts.
std::string render_html_report(const HtmlReportInput &input);

}  // namespace tarnix

#endif
