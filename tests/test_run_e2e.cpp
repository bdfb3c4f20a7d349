// Whole runs of the built binary on a small generated data set: the files
// written, the schedule on standard output, the trace file, the convergence
// stop, supervised runs, the Seed key, result names and write failures.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "input_text.h"

namespace {

constexpr int I = 24, M = 60, K = 2;

// Two clearly separated populations (individuals 0..11 and 12..23, each
// wholly from its own), a few missing and half-missing genotypes, from the
// simulator with a fixed seed.
std::string make_ped()
{
    return ped_text(sim_rows(I, M, K, 20240611, 0.5, I / 2, 0.01, 0.02));
}

std::string parfile(int64_t maxiter, int32_t nout, int32_t step, int32_t printP, const std::string &geno = "geno.ped",
                    const std::string &indi = "NONE", const std::string &seed = "12345")
{
    ParKeys keys = {{"MaxIter", std::to_string(maxiter)}, {"K", std::to_string(K)},    {"M", std::to_string(M)},
                    {"I", std::to_string(I)},             {"Nout", std::to_string(nout)}, {"step", std::to_string(step)},
                    {"GenotypeFile", geno},               {"IndividualFile", indi},    {"printP", std::to_string(printP)}};
    if (!seed.empty()) keys.push_back({"Seed", seed});
    return param_text(keys);
}

RunResult run(const TempDir &d, const std::string &par)
{
    d.write("geno.ped", make_ped());
    d.write("run.par", par);
    return run_tarnix(d, {"run.par"});
}

std::vector<std::string> split_ws(const std::string &s)
{
    std::istringstream in(s);
    std::vector<std::string> v;
    for (std::string t; in >> t;) v.push_back(t);
    return v;
}

// The trace file: its values in order, each checked to be followed by one
// space, with no line break anywhere.
std::vector<double> trace_values(const std::string &text)
{
    EXPECT_EQ(text.find('\n'), std::string::npos);
    if (!text.empty()) {
        EXPECT_EQ(text.back(), ' ');
    }
    std::vector<double> v;
    for (const std::string &t : split_ws(text)) v.push_back(strtod(t.c_str(), nullptr));
    return v;
}

// A Q file: I lines "FAMi INDi : q0 q1 \n"; returns the values.
std::vector<std::vector<double>> q_rows(const std::string &text)
{
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        int i = (int)rows.size();
        std::string prefix = "FAM" + std::to_string(i) + " IND" + std::to_string(i) + " : ";
        std::vector<std::string> v = split_ws(line.substr(std::min(prefix.size(), line.size())));
        bool ok = line.compare(0, prefix.size(), prefix) == 0 && v.size() == 2 &&
                  line == prefix + v[0] + " " + v[1] + " ";
        EXPECT_TRUE(ok) << line;
        if (!ok) continue;
        double a = std::stod(v[0]), b = std::stod(v[1]);
        EXPECT_GE(a, 0.0);
        EXPECT_GE(b, 0.0);
        EXPECT_NEAR(a + b, 1.0, 1e-5) << line;
        rows.push_back({a, b});
    }
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(rows.size(), (size_t)I);
    return rows;
}

std::vector<std::string> files(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Output points on standard output: iteration, percent, average increase.
struct Point {
    int i, percent;
    double avg;
};

// Parses every output point's three lines; each must be exactly as printed
// (Q file of index i / step, then the two progress lines).
std::vector<Point> output_points(const std::string &out, int step)
{
    std::vector<Point> pts;
    const std::string key = "\nIteration ";
    for (size_t p = out.find(key); p != std::string::npos; p = out.find(key, p + 1)) {
        Point pt;
        char avg[64];
        if (sscanf(out.c_str() + p + 1, "Iteration %d, EM step %d%% completed. \nLikelihood increase since last "
                                        "output = %63s / step \n", &pt.i, &pt.percent, avg) != 3) {
            ADD_FAILURE() << out.substr(p, 120);
            continue;
        }
        pt.avg = strtod(avg, nullptr);
        char expect[256];
        snprintf(expect, sizeof expect,
                 "Printing intermediate file Q2%04d.txt\nIteration %d, EM step %d%% completed. \n"
                 "Likelihood increase since last output = %s / step \n",
                 pt.i / step, pt.i, pt.percent, avg);
        size_t start = out.rfind("Printing intermediate file", p);
        EXPECT_EQ(out.substr(start, strlen(expect)), expect);
        pts.push_back(pt);
    }
    return pts;
}

size_t count(const std::string &s, const std::string &what)
{
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
    return n;
}

TEST(RunE2E, MaxIterZeroWritesStartingQ)
{
    TempDir d;
    RunResult r = run(d, parfile(0, 1, 0, 0));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(d.list(), files({"geno.ped", "run.par", "loglike2.txt", "geno_result.txt"}));
    EXPECT_EQ(d.read("loglike2.txt"), "");
    q_rows(d.read("geno_result.txt"));
    const std::string tail = "Finished initialization! Starting EM ...\nPrinting final output file geno_result.txt\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST(RunE2E, MaxIterOne)
{
    TempDir d;
    RunResult r = run(d, parfile(1, 1, 0, 0));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(d.list(), files({"geno.ped", "run.par", "loglike2.txt", "Q20000.txt", "geno_result.txt"}));
    std::string trace = d.read("loglike2.txt");
    std::vector<double> L = trace_values(trace);
    ASSERT_EQ(L.size(), 1u);
    char first[64];
    snprintf(first, sizeof first, "%9.5lg ", L[0]);
    EXPECT_EQ(trace, first);
    EXPECT_LT(L[0], 0.0);
    EXPECT_EQ(d.read("Q20000.txt"), d.read("geno_result.txt"));

    const std::string before = "Finished initialization! Starting EM ...\nPrinting intermediate file Q20000.txt\n"
                               "current likelihood = ";
    size_t p = r.out.find(before);
    ASSERT_NE(p, std::string::npos) << r.out;
    p += before.size();
    size_t end = r.out.find('\n', p);
    ASSERT_NE(end, std::string::npos);
    std::string value = r.out.substr(p, end - p);
    EXPECT_EQ(r.out.substr(end), "\nPrinting final output file geno_result.txt\n");
    char printed[64];
    snprintf(printed, sizeof printed, "%2.7g", strtod(value.c_str(), nullptr));
    EXPECT_EQ(value, printed);
    EXPECT_NEAR(strtod(value.c_str(), nullptr), L[0], std::fabs(L[0]) * 1e-4);
}

TEST(RunE2E, IterationLimitAndSchedule)
{
    // MaxIter 31, Nout 3: step 10, output points 10, 20, 30; the last
    // iteration is an output point, so the final file must equal its Q file.
    TempDir d;
    RunResult r = run(d, parfile(31, 3, 0, 0));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(d.list(), files({"geno.ped", "run.par", "loglike2.txt", "Q20000.txt", "Q20001.txt", "Q20002.txt",
                               "Q20003.txt", "geno_result.txt"}));
    std::vector<double> L = trace_values(d.read("loglike2.txt"));
    ASSERT_EQ(L.size(), 31u);
    std::vector<Point> pts = output_points(r.out, 10);
    ASSERT_EQ(pts.size(), 3u);
    const int percents[] = {32, 65, 97};  // 32.26, 64.52, 96.77
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(pts[j].i, 10 * (j + 1));
        EXPECT_EQ(pts[j].percent, percents[j]);
        // The average increase is the mean of the trace's differences since
        // the previous output point.
        // The trace keeps 5 significant digits of each difference.
        double sum = 0, size = 0;
        for (int t = pts[j].i - 9; t <= pts[j].i; t++) sum += L[t], size += std::fabs(L[t]);
        EXPECT_NEAR(pts[j].avg, sum / 10, 1e-4 * size / 10 + 1e-9);
    }
    EXPECT_EQ(count(r.out, "Convergence criterion met"), 0u);
    EXPECT_EQ(d.read("Q20003.txt"), d.read("geno_result.txt"));
    for (const char *f : {"Q20000.txt", "Q20001.txt", "Q20002.txt", "Q20003.txt"}) q_rows(d.read(f));

    // The driver's own lines come in the documented order.
    const char *order[] = {"Input parameter files successfully read.", "Finished initialization! Starting EM ...\n",
                           "Printing intermediate file Q20000.txt\ncurrent likelihood = ",
                           "Printing intermediate file Q20001.txt\n", "Printing intermediate file Q20003.txt\n",
                           "Printing final output file geno_result.txt\n"};
    size_t at = 0;
    for (const char *s : order) {
        size_t p = r.out.find(s, at);
        ASSERT_NE(p, std::string::npos) << s;
        at = p;
    }
}

TEST(RunE2E, ConvergenceStopsAtFirstQuietOutputPointAfter200)
{
    TempDir d;
    RunResult r = run(d, parfile(5000, 0, 50, 1));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(count(r.out, "Convergence criterion met, exiting...\nPrinting final output file geno_result.txt\n"), 1u)
        << r.out;
    std::vector<Point> pts = output_points(r.out, 50);
    ASSERT_FALSE(pts.empty());
    const Point &last = pts.back();
    EXPECT_GT(last.i, 200);
    EXPECT_LT(std::fabs(last.avg), 1e-4);
    for (size_t j = 0; j + 1 < pts.size(); j++)
        if (pts[j].i > 200) {
            EXPECT_GE(std::fabs(pts[j].avg), 1e-4) << pts[j].i;
        }
    EXPECT_EQ(trace_values(d.read("loglike2.txt")).size(), (size_t)last.i + 1);
    char name[32];
    snprintf(name, sizeof name, "Q2%04d.txt", last.i / 50);
    EXPECT_EQ(d.read(name), d.read("geno_result.txt"));
    snprintf(name, sizeof name, "Q2%04d.txt", last.i / 50 + 1);
    EXPECT_FALSE(d.exists(name));
    // printP 1: P written, one line per marker with K frequencies.
    std::istringstream cp(d.read("cP.txt"));
    int lines = 0;
    for (std::string line; std::getline(cp, line); lines++) {
        std::vector<std::string> v = split_ws(line);
        ASSERT_EQ(v.size(), (size_t)K) << line;
        for (const std::string &x : v) {
            EXPECT_GE(std::stod(x), 0.0);
            EXPECT_LE(std::stod(x), 1.0);
        }
    }
    EXPECT_EQ(lines, M);
}

TEST(RunE2E, NoOutputPointWhenStepReachesMaxIter)
{
    for (auto nout_step : {std::make_pair(1, 0), std::make_pair(0, 25)}) {
        TempDir d;
        RunResult r = run(d, parfile(20, nout_step.first, nout_step.second, 0));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(d.list(), files({"geno.ped", "run.par", "loglike2.txt", "Q20000.txt", "geno_result.txt"}));
        EXPECT_EQ(count(r.out, "Iteration "), 0u);
        EXPECT_EQ(trace_values(d.read("loglike2.txt")).size(), 20u);
    }
}

TEST(RunE2E, PFileOnlyWhenPrintPPositive)
{
    for (int printP : {0, -1, 1}) {
        TempDir d;
        RunResult r = run(d, parfile(12, 2, 0, printP));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(d.exists("cP.txt"), printP > 0) << printP;
    }
}

TEST(RunE2E, PFileWrittenAtOutputPointsOnly)
{
    // Same seed, so every run starts from the same P. Without an output
    // point cP.txt must still hold that starting P (nothing is written after
    // iteration 0); with one it holds a P the EM iterations have changed.
    auto cp_after = [](int64_t maxiter, int32_t nout) {
        TempDir d;
        RunResult r = run(d, parfile(maxiter, nout, 0, 1));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return d.read("cP.txt");
    };
    TempDir probe;
    RunResult r = run(probe, parfile(0, 1, 0, 1));
    const std::string start = cp_after(0, 1);
    EXPECT_EQ(start, probe.read("cP.txt"));
    EXPECT_EQ(cp_after(1, 1), start);
    EXPECT_EQ(cp_after(9, 1), start);   // step 9: no output point
    EXPECT_NE(cp_after(10, 2), start);  // step 5: output point at iteration 5
}

TEST(RunE2E, SameSeedSameFiles)
{
    TempDir a, b;
    RunResult ra = run(a, parfile(40, 4, 0, 1));
    RunResult rb = run(b, parfile(40, 4, 0, 1));
    ASSERT_EQ(ra.status, 0) << ra.out << ra.err;
    EXPECT_EQ(ra.out, rb.out);
    EXPECT_NE(ra.out.find("seed = 12345\n"), std::string::npos);
    ASSERT_EQ(a.list(), b.list());
    for (const std::string &f : a.list()) EXPECT_EQ(a.read(f), b.read(f)) << f;
}

TEST(RunE2E, SupervisedRowsStayIndicators)
{
    // Individuals 0..2 fixed to population 1, 12..14 to population 2.
    std::ostringstream indi;
    for (int i = 0; i < I; i++) {
        indi << "FAM" << i << "\tIND" << i << " ";
        if (i < 3) indi << "1";
        else if (i >= 12 && i < 15) indi << "2";
        else if (i % 2 == 0) indi << "0";
        indi << "\n";
    }
    TempDir d;
    d.write("pops.txt", indi.str());
    RunResult r = run(d, parfile(25, 5, 0, 0, "geno.ped", "pops.txt"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    int qfiles = 0;
    for (const std::string &f : d.list()) {
        if (f[0] != 'Q' && f != "geno_result.txt") continue;
        qfiles++;
        std::vector<std::vector<double>> q = q_rows(d.read(f));
        for (int i : {0, 1, 2}) EXPECT_EQ(q[i], (std::vector<double>{1, 0})) << f << " " << i;
        for (int i : {12, 13, 14}) EXPECT_EQ(q[i], (std::vector<double>{0, 1})) << f << " " << i;
    }
    EXPECT_EQ(qfiles, 6);  // step 5: indices 0..4 (iterations 0, 5, ..., 20) and the final file
}

TEST(RunE2E, FinalNameUsesLastPathComponent)
{
    TempDir d;
    ASSERT_EQ(mkdir(d.file("run.1").c_str(), 0700), 0);
    d.write("run.1/geno", make_ped());
    d.write("run.par", parfile(2, 1, 0, 0, "run.1/geno"));
    RunResult r = run_tarnix(d, {"run.par"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Printing final output file run.1/geno_result.txt\n"), std::string::npos);
    EXPECT_TRUE(d.exists("run.1/geno_result.txt"));
    EXPECT_FALSE(d.exists("run_result.txt"));

    // ../geno from a subdirectory: the result lands beside the data.
    TempDir e;
    ASSERT_EQ(mkdir(e.file("work").c_str(), 0700), 0);
    e.write("geno", make_ped());
    e.write("work/run.par", parfile(2, 1, 0, 0, "../geno"));
    r = run_in(e.file("work"), TARNIX_BIN, {"run.par"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Printing final output file ../geno_result.txt\n"), std::string::npos);
    EXPECT_TRUE(e.exists("geno_result.txt"));
    EXPECT_FALSE(e.exists("._result.txt"));
}

// Output files that open but cannot be written (a full device behind the
// name), and files that cannot be created (a directory holds the name).
TEST(RunE2E, WriteFailuresEndTheRun)
{
    struct stat st;
    if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
    struct {
        const char *name;
        bool directory;  // else a link to the full device
        int64_t maxiter;
        std::string tail;
    } cases[] = {
        {"Q20000.txt", false, 1, "Printing intermediate file Q20000.txt\nERROR: Cannot write to output file.\n"},
        {"Q20000.txt", true, 1, "Printing intermediate file Q20000.txt\nERROR: Cannot write to output file.\n"},
        {"geno_result.txt", false, 0, "Printing final output file geno_result.txt\nERROR: Cannot write to output file.\n"},
        {"loglike2.txt", false, 1, "Starting EM ...\nERROR: Cannot write to trace file loglike2.txt.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.directory ? " (directory)" : " (full device)"));
        TempDir d;
        ASSERT_EQ(c.directory ? mkdir(d.file(c.name).c_str(), 0700) : symlink("/dev/full", d.file(c.name).c_str()), 0);
        RunResult r = run(d, parfile(c.maxiter, 1, 0, 0));
        EXPECT_EQ(r.status, 255);
        ASSERT_GE(r.out.size(), c.tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail);
        // Only a regular file that could not be written whole is removed:
        // the device behind the link is not the run's to delete.
        EXPECT_TRUE(d.exists(c.name));
    }

    // P's file fails at its first write, after the initialisation: a stop
    // of the writer, reported on standard error only.
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "cP.txt on a full device" : "cP.txt not creatable");
        TempDir d;
        ASSERT_EQ(full ? symlink("/dev/full", d.file("cP.txt").c_str()) : mkdir(d.file("cP.txt").c_str(), 0700), 0);
        RunResult r = run(d, parfile(5, 1, 0, 1));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("writeQ"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("fout != ((void *)0)"), std::string::npos) << r.err;
        EXPECT_EQ(count(r.out, "Starting EM"), 0u);
        EXPECT_EQ(count(r.out, "ERROR"), 0u);
        EXPECT_TRUE(d.exists("cP.txt"));
    }

    TempDir d;
    ASSERT_EQ(mkdir(d.file("loglike2.txt").c_str(), 0700), 0);
    RunResult r = run(d, parfile(5, 1, 0, 0));
    EXPECT_EQ(r.status, 255);
    const std::string tail = "ERROR: Cannot create trace file loglike2.txt.\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(count(r.out, "Starting EM"), 0u);
    EXPECT_EQ(d.list(), files({"geno.ped", "run.par", "loglike2.txt"}));
}

}  // namespace
