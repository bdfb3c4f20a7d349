// The plots and the HTML report as a user sees them: rendered by headless
// Chromium, then checked by pixel colour at known individuals, by the text
// of the parsed page, and for anything that could run or load.
#include <algorithm>
#include <cctype>
#include <cmath>

#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include "analysis.h"
#include "analysis_files.h"
#include "atomic_file.h"
#include "barplot_svg.h"
#include "browser.h"
#include "cv_plot_svg.h"
#include "heatmap_svg.h"
#include "html_report.h"
#include "markup.h"
#include "palette.h"
#include "simulate.h"
#include "svg_png.h"

using namespace tarnix;

namespace {

const std::vector<std::string> kGroups = {"A&B", "<script>alert(1)</script>", "POP3"};
constexpr size_t kPerGroup = 30, kPure = 10;

// 90 individuals, group i % 3 (so the plot must regroup them); in each group
// the first kPure are wholly of component g, the rest admixed.
struct Fixture {
    std::vector<std::string> populations;
    AncestryMatrix q2, q3;
};

Fixture make_fixture()
{
    Fixture f;
    const size_t n = kGroups.size() * kPerGroup;
    f.q3 = AncestryMatrix(n, 3);
    f.q2 = AncestryMatrix(n, 2);
    SimSettings s;
    s.seed = 3;
    gsl_rng *r = sim_rng(s);
    std::vector<size_t> seen(kGroups.size(), 0);
    for (size_t i = 0; i < n; i++) {
        const size_t g = i % kGroups.size();
        f.populations.push_back(kGroups[g]);
        double w[3] = {0, 0, 0};
        if (seen[g]++ < kPure) {
            w[g] = 1;
        } else {
            // Mostly the group's own component, never all of it.
            const double alpha[3] = {g == 0 ? 4.0 : 1.0, g == 1 ? 4.0 : 1.0, g == 2 ? 4.0 : 1.0};
            gsl_ran_dirichlet(r, 3, alpha, w);
        }
        for (size_t k = 0; k < 3; k++) f.q3.at(i, k) = w[k];
        f.q2.at(i, 0) = w[0];
        f.q2.at(i, 1) = w[1] + w[2];
    }
    gsl_rng_free(r);
    return f;
}

// The K = 3 bar plot's layout of the fixture, which the heatmaps follow.
BarplotLayout k3_layout(const Fixture &f)
{
    BarplotInput in;
    in.k_values = {3};
    in.q = {f.q3};
    in.populations = f.populations;
    return layout_barplot(in);
}

bool close_colour(uint32_t a, uint32_t b, int tolerance = 6)
{
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)) > tolerance)
            return false;
    return true;
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

class ReportRender : public testing::Test {
  protected:
    void SetUp() override
    {
        if (find_chromium().empty()) FAIL() << "chromium is not installed (scripts/setup.sh installs it)";
    }
};

}  // namespace

TEST_F(ReportRender, BarChartShowsPureIndividualsInTheirColourAndEveryLabel)
{
    const Fixture f = make_fixture();
    BarplotInput in;
    in.k_values = {2, 3};
    in.q = {f.q2, f.q3};
    in.populations = f.populations;
    in.sort_panel = 1;
    const BarplotLayout L = layout_barplot(in);
    TempDir dir;
    ASSERT_TRUE(write_file_atomically(dir.file("bars.svg"), render_barplot_svg(in, L)).ok());
    const int W = static_cast<int>(L.width + 0.5), H = static_cast<int>(L.height + 0.5);
    const RunResult r = chromium_screenshot(dir, dir.file("bars.svg"), W, H, dir.file("bars.png"));
    Image img;
    ASSERT_TRUE(read_png(dir.file("bars.png"), &img)) << r.err;
    ASSERT_EQ(img.width, W);
    ASSERT_EQ(img.height, H);

    ASSERT_EQ(L.groups.size(), kGroups.size());
    for (size_t g = 0; g < kGroups.size(); g++) {
        const GroupSpan &span = L.groups[g];
        EXPECT_EQ(span.name, kGroups[g]);
        ASSERT_EQ(span.count, kPerGroup);
        for (size_t p = span.first; p < span.first + span.count; p++) EXPECT_EQ(f.populations[L.order[p]], kGroups[g]);
        // The unadmixed members sort first in their group, and their whole
        // bar is their component's colour in the K = 3 panel; in the K = 2
        // panel groups 1 and 2 share colour 1.
        for (size_t p = span.first; p < span.first + kPure; p++) {
            const int x = static_cast<int>(L.bar_left(p) + L.bar_width() / 2);
            for (double frac : {0.1, 0.5, 0.9}) {
                const int y3 = static_cast<int>(L.panel_top(1) + frac * L.panel_height);
                EXPECT_TRUE(close_colour(img.at(x, y3), parse_hex_colour(component_colour(g))))
                    << "group " << g << " position " << p << std::hex << " pixel " << img.at(x, y3);
                const int y2 = static_cast<int>(L.panel_top(0) + frac * L.panel_height);
                EXPECT_TRUE(close_colour(img.at(x, y2), parse_hex_colour(component_colour(g == 0 ? 0 : 1))));
            }
        }
        // An admixed member shows more than one colour down its bar.
        const int x = static_cast<int>(L.bar_left(span.first + kPerGroup - 1) + L.bar_width() / 2);
        std::vector<uint32_t> colours;
        for (int y = static_cast<int>(L.panel_top(1)) + 2; y < static_cast<int>(L.panel_top(1) + L.panel_height) - 2; y++)
            if (colours.empty() || colours.back() != img.at(x, y)) colours.push_back(img.at(x, y));
        EXPECT_GE(colours.size(), 2u) << "group " << g;
        // The group's name is drawn: dark text pixels under the group.
        const double base = L.panel_top(1) + L.panel_height;
        const double mid = L.bar_left(span.first) + L.bar_width() * kPerGroup / 2;
        int dark = 0;
        for (int y = static_cast<int>(base) + 2; y < H; y++)
            for (int xx = static_cast<int>(mid) - 20; xx < static_cast<int>(mid) + 40 && xx < W; xx++)
                if ((img.at(xx, y) & 0xff) < 100 && ((img.at(xx, y) >> 8) & 0xff) < 100) dark++;
        EXPECT_GT(dark, 20) << "no label under group " << g;
    }
}

TEST_F(ReportRender, HtmlReportShowsNamesAsTextAndRunsNothing)
{
    const Fixture f = make_fixture();
    BarplotInput in;
    in.k_values = {2, 3};
    in.q = {f.q2, f.q3};
    in.populations = f.populations;
    in.sort_panel = 1;
    HtmlReportInput report;
    report.title = "run <b>&</b>";
    report.command = "tarnix --bfile x --K 2-3 --cv";
    report.admixture_svg = render_barplot_svg(in, layout_barplot(in));
    report.cv_svg = render_cv_plot_svg({{2, 0.52}, {3, 0.48}, {4, 0.49}});
    report.summary.header = {"K", "rep", "seed", "note"};
    report.summary.rows = {{"2", "1", "1", "<img src=x onerror=alert(1)>"}, {"3", "1", "1", "A&B"}};
    report.files = {{"K=2", "x.2.Q"}, {"K=2", "javascript:alert(1)"}, {"all K", "a \"b\"/<c>.svg"}};
    const std::string html = render_html_report(report);

    // Nothing to load: the only URL is the SVG namespace name, which is
    // never fetched; no script, no attribute that loads or runs anything.
    // Only the markup is searched: escaped text may say anything.
    std::string tags;
    for (size_t open = html.find('<'); open != std::string::npos; open = html.find('<', open + 1))
        tags += html.substr(open, html.find('>', open) - open + 1);
    for (size_t at; (at = tags.find("http://www.w3.org/2000/svg")) != std::string::npos;) tags.erase(at, 26);
    // The one kind of link allowed: a relative one to a file beside the
    // page, which can neither name a scheme nor leave the folder.
    size_t links = 0;
    for (size_t at; (at = tags.find("href=\"")) != std::string::npos; links++) {
        const size_t end = tags.find('"', at + 6);
        const std::string target = tags.substr(at + 6, end - at - 6);
        EXPECT_EQ(target.rfind("./", 0), 0u) << target;
        EXPECT_EQ(target.find_first_of(":/\\<>\" ", 2), std::string::npos) << target;
        tags.erase(at, end - at + 1);
    }
    EXPECT_EQ(links, report.files.size());
    for (const char *bad : {"http:", "https:", "//", "<script", "src=", "href=", "url(", "@import", " on"})
        EXPECT_EQ(lower(tags).find(bad), std::string::npos) << bad;

    TempDir dir;
    ASSERT_TRUE(write_file_atomically(dir.file("report.html"), html).ok());
    const RunResult dom = chromium_dump_dom(dir, dir.file("report.html"));
    ASSERT_EQ(dom.status, 0) << dom.err;
    const std::string parsed = dom.out;
    EXPECT_EQ(lower(parsed).find("<script"), std::string::npos);
    EXPECT_EQ(lower(parsed).find("<img"), std::string::npos);
    EXPECT_NE(parsed.find("Content-Security-Policy"), std::string::npos);
    // Every population name is a text node, as written in the user's file.
    EXPECT_NE(parsed.find(">&lt;script&gt;alert(1)&lt;/script&gt;</text>"), std::string::npos);
    EXPECT_NE(parsed.find(">A&amp;B</text>"), std::string::npos);
    EXPECT_NE(parsed.find(">POP3</text>"), std::string::npos);
    EXPECT_NE(parsed.find("<td>&lt;img src=x onerror=alert(1)&gt;</td>"), std::string::npos);
    EXPECT_NE(parsed.find("<title>run &lt;b&gt;&amp;&lt;/b&gt;</title>"), std::string::npos);
    EXPECT_NE(parsed.find("lowest: K=3 (0.48000)"), std::string::npos);

    // The page as a picture: both plots drawn, each component colour on it.
    const RunResult shot = chromium_screenshot(dir, dir.file("report.html"), 1100, 1200, dir.file("report.png"));
    Image img;
    ASSERT_TRUE(read_png(dir.file("report.png"), &img)) << shot.err;
    for (size_t k = 0; k < 3; k++) {
        const uint32_t want = parse_hex_colour(component_colour(k));
        long hits = 0;
        for (int y = 0; y < img.height; y++)
            for (int x = 0; x < img.width; x++) hits += close_colour(img.at(x, y), want, 2);
        EXPECT_GT(hits, 500) << "component " << k;
    }
}

TEST_F(ReportRender, PolicyBlocksScriptsEvenIfOneGotIn)
{
    // Escaping is the first guard; the policy is the second. A script
    // planted in the page by hand must not run.
    HtmlReportInput report;
    report.title = "t";
    report.admixture_svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"></svg>\n";
    std::string html = render_html_report(report);
    const std::string planted = "<script>document.body.setAttribute('data-ran','yes')</script>";
    html.insert(html.find("</body>"), planted);
    TempDir dir;
    dir.write("planted.html", html);
    const RunResult dom = chromium_dump_dom(dir, dir.file("planted.html"));
    ASSERT_EQ(dom.status, 0) << dom.err;
    EXPECT_NE(dom.out.find("document.body.setAttribute"), std::string::npos);  // the script is in the page...
    EXPECT_EQ(dom.out.find("data-ran=\"yes\""), std::string::npos);                      // ...and did not run
}

TEST_F(ReportRender, LegendSwatchesMatchTheBarsAndEveryBarHasATooltip)
{
    const Fixture f = make_fixture();
    BarplotInput in;
    in.k_values = {2, 3};
    in.q = {f.q2, f.q3};
    in.populations = f.populations;
    for (size_t i = 0; i < f.populations.size(); i++) in.ids.push_back("id<" + std::to_string(i) + ">");
    in.sort_panel = 1;
    const BarplotLayout L = layout_barplot(in);
    const std::string svg = render_barplot_svg(in, L);
    TempDir dir;
    ASSERT_TRUE(write_file_atomically(dir.file("bars.svg"), svg).ok());
    const int W = static_cast<int>(L.width + 0.5), H = static_cast<int>(L.height + 0.5);
    const RunResult r = chromium_screenshot(dir, dir.file("bars.svg"), W, H, dir.file("bars.png"));
    Image img;
    ASSERT_TRUE(read_png(dir.file("bars.png"), &img)) << r.err;

    // Each group's component is the one its legend row names, and the
    // swatch is drawn in the colour of that group's unadmixed bars.
    for (size_t panel = 0; panel < 2; panel++) {
        const size_t K = in.q[panel].components;
        const std::vector<LegendEntry> legend = barplot_legend(in, panel);
        ASSERT_EQ(legend.size(), K);
        double shares = 0;
        for (const LegendEntry &e : legend) shares += e.mean_share;
        EXPECT_NEAR(shares, 1.0, 1e-9);
        for (size_t g = 0; g < kGroups.size(); g++) {
            const size_t want = panel == 0 ? (g == 0 ? 0 : 1) : g;
            const auto &named = legend[want].populations;
            EXPECT_NE(std::find(named.begin(), named.end(), kGroups[g]), named.end()) << "panel " << panel << " group " << g;
            const int bx = static_cast<int>(L.bar_left(L.groups[g].first) + L.bar_width() / 2);
            const uint32_t bar = img.at(bx, static_cast<int>(L.panel_top(panel) + L.panel_height / 2));
            const double y = L.legend_row(panel, want, K), s = L.legend_swatch(K);
            const uint32_t swatch = img.at(static_cast<int>(L.legend_left + s / 2), static_cast<int>(y + s / 2));
            EXPECT_TRUE(close_colour(swatch, bar, 2)) << std::hex << swatch << " vs bar " << bar;
        }
    }

    // One tooltip per individual and panel, escaped, with its shares.
    HtmlReportInput report;
    report.title = "t";
    report.admixture_svg = svg;
    dir.write("page.html", render_html_report(report));
    const RunResult dom = chromium_dump_dom(dir, dir.file("page.html"));
    ASSERT_EQ(dom.status, 0) << dom.err;
    for (size_t i = 0; i < f.populations.size(); i++) {
        const std::string who = "<title>id&lt;" + std::to_string(i) + "&gt; (" + escape_markup(f.populations[i]) + ")\nK=";
        size_t count = 0;
        for (size_t at = dom.out.find(who); at != std::string::npos; at = dom.out.find(who, at + 1)) count++;
        EXPECT_EQ(count, 2u) << who;
        char three[128];
        std::snprintf(three, sizeof three, "K=3: 1: %.3f 2: %.3f 3: %.3f</title>", f.q3.at(i, 0), f.q3.at(i, 1), f.q3.at(i, 2));
        EXPECT_NE(dom.out.find(who.substr(0, who.size() - 3) + "\n" + three), std::string::npos) << three;
    }
}

TEST_F(ReportRender, EveryModeOfTheRepeatsIsDrawnMajorModeFirst)
{
    // Three runs of K = 2 on 40 individuals: runs 1 and 2 split them 20/20,
    // run 3 (the best log-likelihood, alone in its mode) splits them 10/30.
    const size_t n = 40;
    auto run_q = [&](size_t split) {
        AncestryMatrix q(n, 2);
        for (size_t i = 0; i < n; i++) q.at(i, i < split ? 0 : 1) = 1;
        return q;
    };
    AnalysisOutcome out;
    AnalysisOfK k;
    k.K = 2;
    k.q_runs = {run_q(20), run_q(20), run_q(10)};
    for (int r = 0; r < 3; r++) k.runs.push_back({2, r + 1, static_cast<uint64_t>(r + 1), r == 2 ? -100.0 : -110.0 - r, 1, 5, true});
    k.best = 2;
    k.alignment = align_repeats(k.q_runs, k.best, 0.97);
    ASSERT_EQ(k.alignment.modes, 2u);
    k.chain_order = {0, 1};
    for (size_t r = 0; r < 3; r++) k.aligned_q.push_back(reorder_columns(k.q_runs[r], k.alignment.orders[r]));
    out.per_k.push_back(k);
    for (size_t i = 0; i < n; i++) {
        out.populations.push_back(i < 20 ? "P1" : "P2");
        out.ids.push_back("i" + std::to_string(i));
    }

    const std::vector<ModeSummary> modes = summarize_modes(out.per_k[0]);
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].runs, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(modes[0].representative, 0u);
    EXPECT_DOUBLE_EQ(modes[0].mean_loglik, -110.5);
    EXPECT_EQ(modes[1].runs, (std::vector<size_t>{2}));
    // 10 of 40 rows differ by sqrt(2) each: G' = 1 - sqrt(20) / sqrt(80).
    EXPECT_NEAR(modes[1].gprime_to_major, 0.5, 1e-12);

    TempDir dir;
    AnalysisRequest req;
    req.options.reps = 3;
    req.options.k_values = {2};
    req.options.report = true;
    req.options.mode_threshold = 0.97;
    req.out_prefix = dir.file("m");
    LocalCombiner local;
    AnalysisFiles files(req, local);
    ASSERT_TRUE(files.finish(out).ok());
    const RunResult dom = chromium_dump_dom(dir, dir.file("m.report.html"));
    ASSERT_EQ(dom.status, 0) << dom.err;
    const std::string &page = dom.out;
    const size_t major = page.find("K=2, mode 2 (major): 2 of 3 runs, mean log-likelihood -110.5; drawn: run 1");
    const size_t minor = page.find("K=2, mode 1: 1 of 3 runs, mean log-likelihood -100.0, G\xE2\x80\xB2 0.500 to the major mode; drawn: run 3");
    ASSERT_NE(major, std::string::npos);
    ASSERT_NE(minor, std::string::npos);
    EXPECT_LT(major, minor);
    // Individual i15 is in component 1 in the major mode and in component
    // 2 in the other: its tooltips, in panel order, say so.
    const size_t first = page.find("<title>i15 (P1)\nK=2: 1: 1.000 2: 0.000</title>");
    const size_t second = page.find("<title>i15 (P1)\nK=2: 1: 0.000 2: 1.000</title>");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, minor);
    EXPECT_GT(second, minor);
    EXPECT_EQ(page.find("data-mode=\"3\""), std::string::npos);

    // Both panels are drawn: the page shows both colours in two bands.
    const RunResult shot = chromium_screenshot(dir, dir.file("m.report.html"), 1200, 1400, dir.file("m.png"));
    Image img;
    ASSERT_TRUE(read_png(dir.file("m.png"), &img)) << shot.err;
    std::vector<int> rows_with_both;
    for (int y = 0; y < img.height; y++) {
        bool c0 = false, c1 = false;
        for (int x = 0; x < img.width; x++) {
            c0 = c0 || close_colour(img.at(x, y), parse_hex_colour(component_colour(0)), 2);
            c1 = c1 || close_colour(img.at(x, y), parse_hex_colour(component_colour(1)), 2);
        }
        if (c0 && c1) rows_with_both.push_back(y);
    }
    int bands = 0;
    for (size_t x = 0; x < rows_with_both.size(); x++) bands += x == 0 || rows_with_both[x] > rows_with_both[x - 1] + 5;
    EXPECT_GE(rows_with_both.size(), 150u);
    EXPECT_GE(bands, 2);
}

TEST_F(ReportRender, PngForPrintHasThreeHundredDpiAndTheBarsColours)
{
    const Fixture f = make_fixture();
    BarplotInput in;
    in.k_values = {2, 3};
    in.q = {f.q2, f.q3};
    in.populations = f.populations;
    in.sort_panel = 1;
    const BarplotLayout L = layout_barplot(in);
    TempDir dir;
    ASSERT_TRUE(write_svg_png(render_barplot_svg(in, L), 300, dir.file("bars.png")).ok());
    Image img;
    ASSERT_TRUE(read_png(dir.file("bars.png"), &img));
    const double scale = 300.0 / 96.0;
    EXPECT_EQ(img.width, static_cast<int>(std::ceil(L.width * scale)));
    EXPECT_EQ(img.height, static_cast<int>(std::ceil(L.height * scale)));
    // The resolution is in the file: 300 dpi = 11811 pixels a metre.
    const std::string bytes = dir.read("bars.png");
    const size_t phys = bytes.find("pHYs");
    ASSERT_NE(phys, std::string::npos);
    auto be32 = [&](size_t at) {
        uint32_t v = 0;
        for (size_t x = 0; x < 4; x++) v = v << 8 | static_cast<unsigned char>(bytes[at + x]);
        return v;
    };
    EXPECT_EQ(be32(phys + 4), 11811u);
    EXPECT_EQ(be32(phys + 8), 11811u);
    EXPECT_EQ(bytes[phys + 12], 1);
    // Unadmixed bars keep their colour; the group names are drawn as text.
    for (size_t g = 0; g < kGroups.size(); g++) {
        const double x = L.bar_left(L.groups[g].first + kPure / 2) * scale;
        const double y = (L.panel_top(1) + L.panel_height / 2) * scale;
        EXPECT_TRUE(close_colour(img.at(static_cast<int>(x), static_cast<int>(y)), parse_hex_colour(component_colour(g))))
            << "group " << g;
    }
    int dark = 0;
    for (int y = static_cast<int>((L.panel_top(1) + L.panel_height + 2) * scale); y < img.height; y++)
        for (int x = 0; x < img.width; x++) dark += (img.at(x, y) & 0xff) < 80;
    EXPECT_GT(dark, 200);
}

TEST_F(ReportRender, HeatmapKeepsLongGroupNamesInsideTheFigure)
{
    // A name far longer than the margin is cut (whole in its hover title),
    // so nothing is drawn against the figure's left edge.
    Fixture f = make_fixture();
    const std::string long_name = "Population sampled in the northern highlands, 2019 collection";
    for (std::string &p : f.populations)
        if (p == kGroups[0]) p = long_name;
    const BarplotLayout L = k3_layout(f);
    const size_t I = f.populations.size();
    std::vector<double> corr(I * I, 0.0);
    for (size_t i = 0; i < I; i++) corr[i * I + i] = std::nan("");
    const std::string svg = render_heatmap_svg(corr, L, 3);
    EXPECT_NE(svg.find("<title>" + long_name + "</title>"), std::string::npos);
    TempDir dir;
    dir.write("h.svg", svg);
    const RunResult r = chromium_screenshot(dir, dir.file("h.svg"), 680, 540, dir.file("h.png"));
    Image img;
    ASSERT_TRUE(read_png(dir.file("h.png"), &img)) << r.err;
    int dark = 0, label = 0;
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < static_cast<int>(kHeatmapLeft); x++) {
            const bool d = (img.at(x, y) & 0xff) < 128;
            dark += d && x < 4;
            label += d;
        }
    EXPECT_EQ(dark, 0) << "a group name runs into the left edge";
    EXPECT_GT(label, 50) << "no group name drawn";
}

TEST_F(ReportRender, HeatmapFollowsTheBarPlotsOrder)
{
    // Residuals correlated within POP3 only; its members are every third
    // individual of the input, so the block shows only if the heatmap
    // orders individuals as the bar plot does.
    const Fixture f = make_fixture();
    const BarplotLayout L = k3_layout(f);
    const size_t I = f.populations.size();
    std::vector<double> corr(I * I, 0.0);
    for (size_t i = 0; i < I; i++)
        for (size_t l = 0; l < I; l++)
            corr[i * I + l] = i == l ? std::nan("") : f.populations[i] == "POP3" && f.populations[l] == "POP3" ? 0.2 : 0.0;
    const std::vector<double> means = group_mean_correlation(corr, L);
    ASSERT_EQ(means.size(), 9u);
    EXPECT_NEAR(means[2 * 3 + 2], 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(means[0 * 3 + 2], 0.0);
    TempDir dir;
    dir.write("h.svg", render_heatmap_svg(corr, L, 3));
    const RunResult r = chromium_screenshot(dir, dir.file("h.svg"), 680, 540, dir.file("h.png"));
    Image img;
    ASSERT_TRUE(read_png(dir.file("h.png"), &img)) << r.err;
    auto at_block = [&](size_t a, size_t b) {
        auto centre = [&](size_t g) {
            return (static_cast<double>(L.groups[g].first) + L.groups[g].count / 2.0) / static_cast<double>(I) * kHeatmapSide;
        };
        // Off the diagonal, whose cells are empty.
        return img.at(static_cast<int>(kHeatmapLeft + centre(b) + 20), static_cast<int>(kHeatmapTop + centre(a)));
    };
    EXPECT_TRUE(close_colour(at_block(2, 2), 0xb2182b, 3)) << std::hex << at_block(2, 2);
    for (size_t a = 0; a < 3; a++)
        for (size_t b = 0; b < 3; b++)
            if (a != 2 || b != 2) {
                EXPECT_TRUE(close_colour(at_block(a, b), 0xffffff, 3)) << a << b << std::hex << " " << at_block(a, b);
            }
}

TEST_F(ReportRender, RunsThatAllDifferHaveNoMajorMode)
{
    // Three runs of K = 2 on 40 individuals, each splitting them elsewhere:
    // three modes of one run each, none larger than another.
    const size_t n = 40;
    AnalysisOutcome out;
    AnalysisOfK k;
    k.K = 2;
    for (size_t split : {8, 20, 32}) {
        AncestryMatrix q(n, 2);
        for (size_t i = 0; i < n; i++) q.at(i, i < split ? 0 : 1) = 1;
        k.q_runs.push_back(q);
    }
    for (int r = 0; r < 3; r++) k.runs.push_back({2, r + 1, static_cast<uint64_t>(r + 1), -100.0 - r, 1, 5, true});
    k.best = 0;
    k.alignment = align_repeats(k.q_runs, k.best, 0.97);
    ASSERT_EQ(k.alignment.modes, 3u);
    k.chain_order = {0, 1};
    for (size_t r = 0; r < 3; r++) k.aligned_q.push_back(reorder_columns(k.q_runs[r], k.alignment.orders[r]));
    out.per_k.push_back(k);
    for (size_t i = 0; i < n; i++) out.populations.push_back(i < 20 ? "P1" : "P2");

    TempDir dir;
    AnalysisRequest req;
    req.options.reps = 3;
    req.options.k_values = {2};
    req.options.report = true;
    req.options.mode_threshold = 0.97;
    req.out_prefix = dir.file("m");
    LocalCombiner local;
    AnalysisFiles files(req, local);
    ASSERT_TRUE(files.finish(out).ok());
    const std::string page = dir.read("m.report.html");
    EXPECT_EQ(page.find("major"), std::string::npos);
    EXPECT_NE(page.find("K=2, mode 1: 1 of 3 runs, mean log-likelihood -100.0; drawn: run 1"), std::string::npos);
    EXPECT_NE(page.find("to the first mode drawn; drawn: run 2"), std::string::npos);
    EXPECT_NE(page.find("no two runs agree"), std::string::npos);
}

TEST_F(ReportRender, ContentsLinkEverySectionAndTableOnThePage)
{
    const Fixture f = make_fixture();
    BarplotInput in;
    in.k_values = {3};
    in.q = {f.q3};
    in.populations = f.populations;
    HtmlReportInput report;
    report.title = "t";
    report.admixture_svg = render_barplot_svg(in, layout_barplot(in));
    report.cv_svg = render_cv_plot_svg({{2, 0.52}, {3, 0.48}});
    ReportSection fst{"Divergence <Fst>", "fst", {"note"}, "", {}};
    for (const char *caption : {"K=2", "K=3", "K=4"}) fst.tables.push_back({caption, {"", "1"}, {}, {{"1", ""}}});
    report.sections = {fst, {"Goodness of fit, K=3", "eval-3", {}, "", {{"", {"a"}, {}, {{"1"}}}}}};
    report.summary.header = {"K"};
    report.files = {{"K=3", "x.3.Q"}};
    TempDir dir;
    dir.write("page.html", render_html_report(report));
    const RunResult dom = chromium_dump_dom(dir, dir.file("page.html"));
    ASSERT_EQ(dom.status, 0) << dom.err;
    const std::string &page = dom.out;
    const size_t nav = page.find("<nav id=\"contents\">"), end = page.find("</nav>");
    ASSERT_NE(nav, std::string::npos);
    ASSERT_LT(end, page.find("<h2>Ancestry proportions</h2>"));
    const std::string contents = page.substr(nav, end - nav);
    // Each part in page order, each table of a section with several.
    std::vector<std::string> targets;
    for (size_t at = contents.find("href=\"#"); at != std::string::npos; at = contents.find("href=\"#", at + 1))
        targets.push_back(contents.substr(at + 7, contents.find('"', at + 7) - at - 7));
    EXPECT_EQ(targets, (std::vector<std::string>{"admixture", "cv", "fst", "fst-1", "fst-2", "fst-3", "eval-3", "summary",
                                                 "files"}));
    size_t last = end;
    for (const std::string &t : targets) {
        const size_t at = page.find("id=\"" + t + "\"", end);
        EXPECT_NE(at, std::string::npos) << t;
        EXPECT_GT(at, last) << t;
        last = at;
    }
    EXPECT_NE(contents.find(">Divergence &lt;Fst&gt;</a>"), std::string::npos);
    EXPECT_NE(contents.find(">K=4</a>"), std::string::npos);
}
