// An analysis across K through the command line, on small simulated data:
// the files a user gets, cross-validation that picks the true K and does
// not depend on the thread count, aligned repeats, and the flags' errors.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "browser.h"
#include "engine_data.h"
#include "harness.h"

namespace {

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::vector<std::vector<double>> read_numbers(const std::string &text)
{
    std::vector<std::vector<double>> rows;
    for (const std::string &l : lines_of(text)) {
        std::istringstream in(l);
        rows.emplace_back();
        for (double v; in >> v;) rows.back().push_back(v);
    }
    return rows;
}

// "CV error (K=k): x" lines of a run's standard output, by K.
std::vector<std::pair<int, std::string>> cv_lines(const std::string &out)
{
    std::vector<std::pair<int, std::string>> cv;
    for (const std::string &l : lines_of(out))
        if (l.rfind("CV error (K=", 0) == 0) cv.emplace_back(std::stoi(l.substr(12)), l.substr(l.find(": ") + 2));
    return cv;
}

// 60 individuals x 1200 markers from K = 2 populations, as PLINK files.
void write_data(const TempDir &dir)
{
    SimSettings s;
    s.individuals = 60;
    s.markers = 1200;
    s.populations = 2;
    s.fst = 0.2;
    s.alpha = 0.5;
    s.missing = 0.01;
    s.seed = 5;
    SimTruth truth;
    write_bed(sim_store(s, &truth), dir.file("sim"));
}

}  // namespace

TEST(AnalysisRun, KRangeWithRepsCvAndBootstrap)
{
    TempDir dir;
    write_data(dir);
    const RunResult r = run_tarnix(dir, {"--bfile", "sim", "--K", "1-3", "--reps", "2", "--cv", "3", "-B", "3",
                                         "--threads", "2", "--out", "res"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;

    // Cross-validation: one line per K on standard output and in its log;
    // the lowest error at the true K.
    const auto cv = cv_lines(r.out);
    ASSERT_EQ(cv.size(), 3u) << r.out;
    for (size_t x = 0; x < 3; x++) {
        EXPECT_EQ(cv[x].first, static_cast<int>(x) + 1);
        EXPECT_NE(dir.read("res." + std::to_string(x + 1) + ".log").find("CV error (K=" + std::to_string(x + 1) + "): " + cv[x].second),
                  std::string::npos);
    }
    EXPECT_LT(std::stod(cv[1].second), std::stod(cv[0].second));
    EXPECT_LT(std::stod(cv[1].second), std::stod(cv[2].second));

    // Files: each run's, the best run's, aligned, standard errors and bias, logs, table, plots.
    std::vector<std::string> want = {"res.admixture.png", "res.admixture.svg", "res.cv.png", "res.cv.svg",
                                     "res.report.html", "res.summary.tsv"};
    for (int K = 1; K <= 3; K++) {
        const std::string b = "res." + std::to_string(K);
        for (const char *suffix : {".P", ".Q", ".Q_bias", ".Q_se", ".aligned.Q", ".log", ".r1.P", ".r1.Q", ".r1.aligned.Q",
                                   ".r2.P", ".r2.Q", ".r2.aligned.Q", ".result"})
            want.push_back(b + suffix);
    }
    for (const char *input : {"sim.bed", "sim.bim", "sim.fam"}) want.push_back(input);
    want.push_back("res.bim");  // the rows of every .P
    std::sort(want.begin(), want.end());
    EXPECT_EQ(dir.list(), want);

    // The table: a row per run, the best run's Q/P kept as PREFIX.K.Q/.P.
    const auto rows = lines_of(dir.read("res.summary.tsv"));
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], "K\trep\tseed\tloglik\titerations\tseconds\tconverged\tbest\tsimilarity\tmode\tcv_error");
    for (size_t x = 1; x < rows.size(); x++) {
        std::vector<std::string> f;
        std::istringstream in(rows[x]);
        for (std::string c; std::getline(in, c, '\t');) f.push_back(c);
        ASSERT_EQ(f.size(), 11u) << rows[x];
        const std::string b = "res." + f[0];
        if (f[7] == "yes") {
            EXPECT_EQ(dir.read(b + ".Q"), dir.read(b + ".r" + f[1] + ".Q"));
            EXPECT_EQ(dir.read(b + ".P"), dir.read(b + ".r" + f[1] + ".P"));
            EXPECT_EQ(f[10], cv[std::stoul(f[0]) - 1].second);
        } else {
            EXPECT_EQ(f[10], "NA");
        }
    }

    // K = 2 has one clear optimum: both repeats in one mode, and after
    // alignment their columns agree.
    const auto a1 = read_numbers(dir.read("res.2.r1.aligned.Q")), a2 = read_numbers(dir.read("res.2.r2.aligned.Q"));
    ASSERT_EQ(a1.size(), 60u);
    double worst = 0;
    for (size_t i = 0; i < 60; i++)
        for (size_t k = 0; k < 2; k++) worst = std::max(worst, std::fabs(a1[i][k] - a2[i][k]));
    EXPECT_LT(worst, 0.02);

    // Standard errors: one per entry, small but not zero for a real spread.
    const auto se = read_numbers(dir.read("res.2.Q_se"));
    ASSERT_EQ(se.size(), 60u);
    double largest = 0;
    for (const auto &row : se) {
        ASSERT_EQ(row.size(), 2u);
        for (double v : row) {
            EXPECT_GE(v, 0.0);
            largest = std::max(largest, v);
        }
    }
    EXPECT_GT(largest, 0.0);
    EXPECT_LT(largest, 0.2);

    // The page shows them: in each bar's tooltip at K = 2 beside the share,
    // and as a table of the groups' means per K (K = 1 included).
    const std::string page = dir.read("res.report.html");
    char first[64];
    std::snprintf(first, sizeof first, "\xC2\xB1%.3f", std::max(se[0][0], se[0][1]));
    EXPECT_NE(page.find(first), std::string::npos) << first;
    EXPECT_NE(page.find("<h2>Bootstrap standard errors</h2>"), std::string::npos);
    EXPECT_EQ(std::count(page.begin(), page.end(), '\xB1') >= 60 * 2, true);
    // Fst between the two estimated populations, in ADMIXTURE's layout.
    const std::string log2 = dir.read("res.2.log");
    EXPECT_NE(log2.find("Fst divergences between estimated populations: \n\tPop0\tPop1\t\nPop0\t\nPop1\t0."),
              std::string::npos);
}

// A log without what may differ between two runs of the same fit: the
// command line, the thread count, every duration and the note that the CV
// time shared the threads with the next K's runs.
std::string without_timings(const std::string &log)
{
    std::string kept;
    for (const std::string &l : lines_of(log))
        if (l.rfind("command:", 0) != 0 && l.rfind("threads:", 0) != 0) kept += l + "\n";
    kept = std::regex_replace(kept, std::regex("[0-9.]+ ?(s|sec)\\b"), "T");
    kept = std::regex_replace(kept, std::regex(", side by side with the next K's runs"), "");
    return std::regex_replace(kept, std::regex("[0-9.]+ x the best"), "R x the best");
}

// On several threads a K's repeats, its bootstrap replicates, and its CV
// folds beside the next K's runs are fitted side by side; on one, one after
// another. Both give the same errors, files and logs, and a K's error does
// not depend on which other K are run.
TEST(AnalysisRun, ResultsDoNotDependOnThreadsOrOtherK)
{
    TempDir dir, serial_dir, side_dir;
    for (const TempDir *d : {&dir, &serial_dir, &side_dir}) write_data(*d);
    const RunResult alone =
        run_tarnix(dir, {"--bfile", "sim", "--K", "2", "--cv", "3", "--reps", "2", "--threads", "1", "--out", "res"});
    const std::vector<std::string> two_k = {"--bfile", "sim", "--K", "2,3", "--cv", "3", "--reps", "2", "-B", "3", "--out", "res"};
    std::vector<std::string> args = two_k;
    args.insert(args.end(), {"--threads", "1"});
    const RunResult serial = run_tarnix(serial_dir, args);
    args = two_k;
    args.insert(args.end(), {"--threads", "3"});
    const RunResult side = run_tarnix(side_dir, args);
    ASSERT_EQ(alone.status, 0) << alone.err;
    ASSERT_EQ(serial.status, 0) << serial.err;
    ASSERT_EQ(side.status, 0) << side.err;
    ASSERT_EQ(cv_lines(alone.out).size(), 1u);
    ASSERT_EQ(cv_lines(serial.out).size(), 2u);
    EXPECT_EQ(cv_lines(alone.out)[0], cv_lines(serial.out)[0]);
    EXPECT_EQ(dir.read("res.2.Q"), serial_dir.read("res.2.Q"));
    EXPECT_EQ(without_timings(serial.out), without_timings(side.out));
    EXPECT_EQ(serial_dir.list(), side_dir.list());
    for (const std::string &f : serial_dir.list()) {
        if (f.find(".log") != std::string::npos) {
            EXPECT_EQ(without_timings(serial_dir.read(f)), without_timings(side_dir.read(f))) << f;
        } else if (f.find(".Q") != std::string::npos || f.find(".P") != std::string::npos) {
            EXPECT_EQ(serial_dir.read(f), side_dir.read(f)) << f;
        }
    }
}

TEST(AnalysisRun, BadFlagsAndLabelsAreRefusedBeforeAnyFit)
{
    TempDir dir;
    write_data(dir);
    dir.write("bad.labels", "FAM1 IND1 A\nFAM2 IND2\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"--K", "3-2"}, 2, "--K: range 3-2 runs backwards"},
        {{"--K", "0"}, 2, "--K: 0 is out of range"},
        {{"--K", "2,x"}, 2, "--K: '2,x' is not a K"},
        {{"--K", "2", "--cv", "1"}, 2, "--cv: '1' is not a whole number from 2"},
        {{"--K", "2", "-B", "many"}, 2, "-B: 'many' is not a whole number"},
        {{"--K", "2", "--reps", "0"}, 2, "--reps: 0 is not from 1"},
        {{"--K", "2-3", "--init-q", "x.Q"}, 2, "--init-q needs a single K"},
        {{"--K", "2", "--labels", "bad.labels"}, 1, "bad.labels, line 2: expected 3 fields (FID IID POP), found 2"},
        {{"--K", "2", "--labels", "missing.labels"}, 1, "missing.labels: cannot open"},
        {{"--K", "2-3", "--sort-by", "4:1"}, 2, "--sort-by: K=4 is not one of the K fitted"},
        {{"--K", "2-3", "--sort-by", "3:4"}, 2, "--sort-by: component 4 is not from 1 to 3"},
        {{"--K", "2-3", "--sort-by", "3"}, 2, "--sort-by: '3' is not K:k"},
        {{"--K", "2", "--eval", "--eval-steps", "-1"}, 2, "--eval-steps: -1 is not from 0 to 1000"},
        {{"--K", "2", "--eval-steps", "3"}, 2, "--eval-steps needs --eval"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--bfile", "sim", "--out", "x"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run_tarnix(dir, args);
        EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"bad.labels", "sim.bed", "sim.bim", "sim.fam"})) << c.message;
    }
}

TEST(AnalysisRun, EvalWritesTheResidualCorrelationsAndTheirHeatmap)
{
    TempDir dir;
    write_data(dir);
    std::string labels;
    for (int i = 0; i < 60; i++) labels += i < 20 ? "first\n" : "rest\n";
    dir.write("ev.labels", labels);
    const RunResult r = run_tarnix(dir, {"--bfile", "sim", "--K", "1-2", "--eval", "--labels", "ev.labels", "--threads",
                                         "2", "--out", "ev"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    for (int K : {1, 2}) {
        // I x I, tab-separated, NA on the diagonal only, symmetric.
        const auto lines = lines_of(dir.read("ev." + std::to_string(K) + ".corres"));
        ASSERT_EQ(lines.size(), 60u);
        std::vector<std::vector<std::string>> cells;
        for (const std::string &l : lines) {
            cells.emplace_back();
            std::istringstream in(l);
            for (std::string c; std::getline(in, c, '\t');) cells.back().push_back(c);
            ASSERT_EQ(cells.back().size(), 60u);
        }
        for (size_t i = 0; i < 60; i++)
            for (size_t l = 0; l < 60; l++) {
                if (i == l) {
                    EXPECT_EQ(cells[i][l], "NA");
                    continue;
                }
                EXPECT_EQ(cells[i][l], cells[l][i]);
                const double v = std::stod(cells[i][l]);
                EXPECT_GE(v, -1.0);
                EXPECT_LE(v, 1.0);
            }
        // The line says what the matrix shows rather than a constant.
        const std::regex line("eval \\(K=" + std::to_string(K) +
                              "\\): correlation of residuals \\(5 leave-one-out EM steps\\) in [0-9.]+s; largest mean "
                              "within a group -?[0-9.]+ \\((first, 20|rest, 40) individuals\\), mean over all pairs -?[0-9.]+; "
                              "ev\\." + std::to_string(K) + "\\.corres");
        EXPECT_TRUE(std::regex_search(r.out, line)) << r.out;
        // The heatmap also as a figure of its own, the page's drawing.
        const std::string heat = "ev." + std::to_string(K) + ".corres";
        EXPECT_NE(dir.read(heat + ".svg").find("class=\"heatmap\""), std::string::npos);
        EXPECT_NE(dir.read("ev.report.html").find(dir.read(heat + ".svg").substr(0, 200)), std::string::npos);
        Image png;
        EXPECT_TRUE(read_png(dir.file(heat + ".png"), &png));
    }
    const std::string page = dir.read("ev.report.html");
    EXPECT_NE(page.find("<h2>Goodness of fit, K=1</h2>"), std::string::npos);
    EXPECT_NE(page.find("<g class=\"heatmap\" data-k=\"2\""), std::string::npos);
}

TEST(AnalysisRun, FigureFlagsAreCheckedBeforeAnyFit)
{
    TempDir dir;
    write_data(dir);
    std::string labels;
    for (int i = 0; i < 60; i++) labels += i < 20 ? "north\n" : i < 40 ? "south\n" : "east\n";
    dir.write("three.labels", labels);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--K", "2", "--labels", "three.labels", "--group-order", "south,west"},
         "--group-order: 'west' is not a group of the individuals (groups: north, south, east)"},
        {{"--K", "2", "--labels", "three.labels", "--group-order", "south,south"}, "--group-order: group 'south' is named twice"},
        {{"--K", "2", "--labels", "three.labels", "--group-order", "south,,east"}, "--group-order: 'south,,east' has an empty group name"},
        {{"--K", "2", "--colours", "rainbow"}, "--colours: 'rainbow' is not a palette (default, okabe-ito,"},
        {{"--K", "2", "--colours", "#123456,#12345g"}, "--colours: '#12345g' is not a colour #rrggbb or #rgb"},
        {{"--K", "2-3", "--colours", "#123456,#abc"}, "--colours: 2 colours for K up to 3"},
        {{"--K", "2-9", "--colours", "tol-bright"}, "--colours: 7 colours for K up to 9"},
        {{"--K", "2-3", "--plot-k", "4"}, "--plot-k: K=4 is not one of the K fitted (2, 3)"},
        {{"--K", "2-3", "--plot-k", "x"}, "--plot-k: 'x' is not a K"},
        {{"--K", "2-3", "--plot-k", "2", "--sort-by", "3:1"}, "--sort-by: K=3 is not drawn (--plot-k 2)"},
        {{"--K", "2", "--plot-size", "0,4"}, "--plot-size: '0,4': both sizes must be positive"},
        {{"--K", "2", "--plot-size", "7,-4"}, "--plot-size: '7,-4': both sizes must be positive"},
        {{"--K", "2", "--plot-size", "7"}, "--plot-size: '7' is not W,H in inches"},
        {{"--K", "2", "--font-size", "0"}, "--font-size: a font size from 4 to 72"},
        {{"--K", "2", "--font-size", "-3"}, "--font-size: a font size from 4 to 72"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--bfile", "sim", "--out", "x"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run_tarnix(dir, args);
        EXPECT_EQ(r.status, 2) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"sim.bed", "sim.bim", "sim.fam", "three.labels"})) << c.message;
    }
}

// The figure as the flags ask: the K drawn, the groups' order (from a
// file), the colours, the title, the size, on the SVG and the PNG.
TEST(AnalysisRun, FigureFollowsItsFlags)
{
    TempDir dir;
    write_data(dir);
    std::string labels;
    for (int i = 0; i < 60; i++) labels += i < 20 ? "north\n" : i < 40 ? "south\n" : "east\n";
    dir.write("three.labels", labels);
    dir.write("order.txt", "east\n\nsouth\n");
    const RunResult r = run_tarnix(dir, {"--bfile", "sim", "--K", "1-3", "--labels", "three.labels", "--group-order",
                                         "order.txt", "--plot-k", "1,3", "--colours", "#102030,#405060,#abc",
                                         "--title", "Three & more", "--plot-size", "8,5", "--font-size", "14",
                                         "--threads", "2", "--out", "fig"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::string svg = dir.read("fig.admixture.svg");
    EXPECT_NE(svg.find("width=\"768\" height=\"480\" viewBox=\"0 0 768 480\""), std::string::npos) << svg.substr(0, 300);
    EXPECT_NE(svg.find("font-size=\"14\""), std::string::npos);
    EXPECT_NE(svg.find(">Three &amp; more</text>"), std::string::npos);
    EXPECT_EQ(svg.find("individuals)"), std::string::npos);
    EXPECT_NE(svg.find("class=\"panel\" data-k=\"1\""), std::string::npos);
    EXPECT_EQ(svg.find("class=\"panel\" data-k=\"2\""), std::string::npos);
    EXPECT_NE(svg.find("class=\"panel\" data-k=\"3\""), std::string::npos);
    for (const char *c : {"fill=\"#102030\"", "fill=\"#405060\"", "fill=\"#aabbcc\""})
        EXPECT_NE(svg.find(c), std::string::npos) << c;
    EXPECT_EQ(svg.find("fill=\"#0072B2\""), std::string::npos);
    // east, south (the file's order), then north (not named).
    const size_t east = svg.find(">east</text>"), south = svg.find(">south</text>"), north = svg.find(">north</text>");
    ASSERT_NE(east, std::string::npos);
    ASSERT_NE(south, std::string::npos);
    ASSERT_NE(north, std::string::npos);
    auto x_of = [&](size_t at) { return std::stod(svg.substr(svg.rfind("x=\"", at) + 3)); };
    EXPECT_LT(x_of(east), x_of(south));
    EXPECT_LT(x_of(south), x_of(north));
    // The PNG is the size asked for at 300 dpi.
    const std::string png = dir.read("fig.admixture.png");
    ASSERT_GT(png.size(), 24u);
    auto be32 = [&](size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24 |
               static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16 |
               static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8 |
               static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 2400u);
    EXPECT_EQ(be32(20), 1500u);
    // Every K is still fitted and in the summary; only the figure leaves K=2 out.
    EXPECT_NE(dir.read("fig.summary.tsv").find("\n2\t"), std::string::npos);

    // An empty title draws none.
    const RunResult untitled = run_tarnix(dir, {"--bfile", "sim", "--K", "2", "--title", "", "--threads", "2", "--out", "bare"});
    ASSERT_EQ(untitled.status, 0) << untitled.err;
    EXPECT_EQ(dir.read("bare.admixture.svg").find("class=\"title\""), std::string::npos);
}
