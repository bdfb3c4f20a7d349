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
    for (unsigned char c : file) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            h += static_cast<char>(c);
        } else {
            h += '%';
            h += hex[c >> 4];
            h += hex[c & 15];
        }
    }
    return h;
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
         "figure{margin:0}svg{max-width:100%;height:auto}\n"
         "</style>\n</head>\n<body>\n";
    h += "<h1>" + escape_markup(in.title) + "</h1>\n";
    if (!in.command.empty()) h += "<p>Command: <code>" + escape_markup(in.command) + "</code></p>\n";
    for (const std::string &note : in.notes) h += "<p>" + escape_markup(note) + "</p>\n";
    h += "<h2>Ancestry proportions</h2>\n<figure id=\"admixture\">\n" + in.admixture_svg + "</figure>\n";
    if (!in.files.empty()) {
        h += "<h2>Files</h2>\n<ul id=\"files\">\n";
        std::vector<std::string> groups;
        for (const ReportLink &l : in.files)
            if (std::find(groups.begin(), groups.end(), l.group) == groups.end()) groups.push_back(l.group);
        for (const std::string &g : groups) {
            h += "<li>" + escape_markup(g) + ":";
            for (const ReportLink &l : in.files)
                if (l.group == g)
                    h += " <a href=\"" + escape_markup(relative_href(l.file)) + "\">" + escape_markup(l.file) + "</a>";
            h += "</li>\n";
        }
        h += "</ul>\n";
    }
    if (!in.cv_svg.empty()) h += "<h2>Cross-validation</h2>\n<figure id=\"cv\">\n" + in.cv_svg + "</figure>\n";
    h += "<h2>Runs</h2>\n<table id=\"summary\">\n<tr>";
    for (const std::string &c : in.summary.header) h += "<th>" + escape_markup(c) + "</th>";
    h += "</tr>\n";
    for (const auto &row : in.summary.rows) {
        h += "<tr>";
        for (const std::string &c : row) h += "<td>" + escape_markup(c) + "</td>";
        h += "</tr>\n";
    }
    h += "</table>\n</body>\n</html>\n";
    return h;
}

}  // namespace tarnix
