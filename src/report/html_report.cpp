/*
 * Builds the whole report page as one string, from the head and its style to the plots, sections,
 * run table and file links. Text from the input is escaped where it is written, while the SVG
 * drawings go in as they are. The contents list comes before the elements it points to, so its ids
 * and conditions must agree with those used further down.
 */
#include "html_report.h"

#include <algorithm>
#include <cctype>

#include "markup.h"

namespace tarnix {

namespace {
// A link target that can only name a file beside the page: "./" keeps a
// name such as "a:b" from reading as a URL scheme, and every byte but
// unreserved ones is percent-encoded.
std::string relative_href(const std::string &file)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string h = "./";
    // The bytes are taken as unsigned: a negative char would give a negative index into hex, and
    // isalnum is undefined for it.
    for (unsigned char c : file) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            h += static_cast<char>(c);
        } else {
            h += '%';
            // High four bits first, then the low four: a space (0x20) becomes "%20". A slash
            // becomes "%2F", so "a/b" stays one name and not a path.
            h += hex[c >> 4];
            h += hex[c & 15];
        }
    }
    return h;
}
// An in-page link to an element of the page; ids are made by the program
// (section ids and their numbered tables), never taken from users' text.
std::string contents_item(const std::string &id, const std::string &text)
{
    return "<a href=\"#" + escape_markup(id) + "\">" + escape_markup(text) + "</a>";
}
// Numbers start at 1: the first table of section "x" is "x-1". The contents list and the section
// body both take their ids from here, which keeps links and targets the same.
std::string table_id(const ReportSection &sec, size_t t) { return sec.id + "-" + std::to_string(t + 1); }

// An empty id leaves the attribute out. The id is written as given, unlike the caption and cells,
// which are escaped.
std::string table_html(const ReportTable &t, const std::string &id)
{
    std::string h = "<table" + (id.empty() ? std::string() : " id=\"" + id + "\"") + ">\n";
    if (!t.caption.empty()) h += "<caption>" + escape_markup(t.caption) + "</caption>\n";
    h += "<tr>";
    for (const std::string &c : t.header) h += "<th>" + escape_markup(c) + "</th>";
    h += "</tr>\n";
    // Rows are written with as many cells as they have; nothing pads or cuts them to the header's
    // length.
    for (const auto &row : t.rows) {
        h += "<tr>";
        for (const std::string &c : row) h += "<td>" + escape_markup(c) + "</td>";
        h += "</tr>\n";
    }
    return h + "</table>\n";
}
}  // namespace

std::string render_html_report(const HtmlReportInput &in)
{
    std::string h;
    h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // default-src 'none' blocks scripts, frames, fonts, images and fetches
    // from anywhere; the page needs only its own inline style.
    h += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n";
    h += "<title>" + escape_markup(in.title) + "</title>\n";
    h += "<style>\n"
         "body{font-family:'DejaVu Sans','Liberation Sans',Arial,sans-serif;margin:24px;color:#222}\n"
         "h1{font-size:20px}h2{font-size:16px;margin-top:28px}\n"
         "code{background:#f2f2f2;padding:2px 4px;word-break:break-all}\n"
         "table{border-collapse:collapse;font-size:13px}\n"
         "th,td{border:1px solid #bbb;padding:3px 8px;text-align:right}th{background:#eee}\n"
         "figure{margin:0}svg{max-width:100%;height:auto}figure.wide svg{width:100%}\n"
         "caption{text-align:left;font-weight:bold;padding:4px 0}\n"
         "dl{font-size:13px;display:grid;grid-template-columns:max-content auto;gap:2px 12px}dt{font-weight:bold}dd{margin:0}\n"
         "div.tables{display:flex;flex-wrap:wrap;gap:12px 28px;align-items:flex-start}\n"
         "nav ul{font-size:13px;margin:4px 0}nav li ul{display:inline;padding:0;margin-left:12px}nav li li{display:inline;margin-right:8px}\n"
         "</style>\n</head>\n<body>\n";
    h += "<h1>" + escape_markup(in.title) + "</h1>\n";
    if (!in.command.empty()) h += "<p>Command: <code>" + escape_markup(in.command) + "</code></p>\n";
    for (const std::string &note : in.notes) h += "<p>" + escape_markup(note) + "</p>\n";
    // A page with sections past the plots runs long (a table and a heatmap
    // per K): it opens with its contents, each K's table linked.
    if (!in.sections.empty()) {
        // The ids linked here are spelled out again at the figures below, so a change to one must
        // be made in both places.
        h += "<nav id=\"contents\"><b>Contents</b>\n<ul>\n<li>" + contents_item("admixture", "Ancestry proportions") +
             "</li>\n";
        // Same condition as for the figure itself; otherwise the link would lead nowhere.
        if (!in.cv_svg.empty()) h += "<li>" + contents_item("cv", "Cross-validation") + "</li>\n";
        for (const ReportSection &sec : in.sections) {
            h += "<li>" + contents_item(sec.id, sec.heading);
            // A single table needs no entry of its own, as the section's link already leads to it.
            // With two or more, each gets a link named by its caption, or "table 2" for a second
            // one without a caption.
            if (sec.tables.size() > 1) {
                h += "<ul>";
                for (size_t t = 0; t < sec.tables.size(); t++)
                    h += "<li>" + contents_item(table_id(sec, t), sec.tables[t].caption.empty()
                                                                    ? "table " + std::to_string(t + 1)
                                                                    : sec.tables[t].caption) +
                         "</li>";
                h += "</ul>";
            }
            h += "</li>\n";
        }
        // Unconditional, because the run table is written even when it has no rows.
        h += "<li>" + contents_item("summary", "Runs") + "</li>\n";
        if (!in.files.empty()) h += "<li>" + contents_item("files", "Files") + "</li>\n";
        h += "</ul>\n</nav>\n";
    }
    // The drawing is placed inline, since the page's policy would block an image loaded from a
    // file. It must therefore be an SVG element without an XML declaration, with its own text
    // already escaped.
    h += "<h2>Ancestry proportions</h2>\n<figure id=\"admixture\" class=\"wide\">\n" + in.admixture_svg + "</figure>\n";
    if (!in.cv_svg.empty()) h += "<h2>Cross-validation</h2>\n<figure id=\"cv\">\n" + in.cv_svg + "</figure>\n";
    for (const ReportSection &sec : in.sections) {
        h += "<h2>" + escape_markup(sec.heading) + "</h2>\n<section id=\"" + escape_markup(sec.id) + "\">\n";
        for (const std::string &note : sec.notes) h += "<p>" + escape_markup(note) + "</p>\n";
        // A section may have notes, a drawing, tables or any mix of them; an empty part leaves no
        // empty element behind.
        if (!sec.svg.empty()) h += "<figure>\n" + sec.svg + "</figure>\n";
        // Tables side by side as the page's width allows, not one long column.
        if (!sec.tables.empty()) {
            h += "<div class=\"tables\">\n";
            for (size_t t = 0; t < sec.tables.size(); t++) h += table_html(sec.tables[t], table_id(sec, t));
            h += "</div>\n";
        }
        h += "</section>\n";
    }
    h += "<h2>Runs</h2>\n" + table_html(in.summary, "summary");
    if (!in.summary.explanations.empty()) {
        h += "<dl id=\"columns\">\n";
        // Stops at the shorter of the two lists: with five columns and three explanations, the
        // last two columns get no entry.
        for (size_t c = 0; c < in.summary.header.size() && c < in.summary.explanations.size(); c++)
            h += "<dt>" + escape_markup(in.summary.header[c]) + "</dt><dd>" + escape_markup(in.summary.explanations[c]) +
                 "</dd>\n";
        h += "</dl>\n";
    }
    if (!in.files.empty()) {
        h += "<h2>Files</h2>\n<ul id=\"files\">\n";
        // Groups appear in the order of their first file, and files of one group need not be
        // neighbours: files in groups A, B, A give an item for A with two links, then one for B.
        std::vector<std::string> groups;
        for (const ReportLink &l : in.files)
            if (std::find(groups.begin(), groups.end(), l.group) == groups.end()) groups.push_back(l.group);
        for (const std::string &g : groups) {
            h += "<li>" + escape_markup(g) + ":";
            // The link target is percent-encoded, but the text shown is the file's name as given,
            // only escaped.
            for (const ReportLink &l : in.files)
                if (l.group == g)
                    h += " <a href=\"" + escape_markup(relative_href(l.file)) + "\">" + escape_markup(l.file) + "</a>";
            h += "</li>\n";
        }
        h += "</ul>\n";
    }
    h += "</body>\n</html>\n";
    return h;
}

}  // namespace tarnix
