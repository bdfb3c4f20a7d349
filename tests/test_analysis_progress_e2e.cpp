// An analysis's progress: on standard error when it is a terminal, a few
// lines a second at most, each naming the fit (K, run, CV fold or bootstrap
// replicate), iteration and log-likelihood; nothing of it on a pipe; every
// iteration of every fit, folds and replicates too, in the K's log.
#include <chrono>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "engine_data.h"
#include "harness.h"

namespace {

void write_data(const TempDir &dir)
{
    SimSettings s;
    s.individuals = 80;
    s.markers = 1500;
    s.populations = 2;
    s.fst = 0.1;
    s.alpha = 0.5;
    s.seed = 9;
    SimTruth truth;
    write_bed(sim_store(s, &truth), dir.file("sim"));
}

std::vector<std::string> lines_without_cr(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

const std::vector<std::string> kArgs = {"--bfile", "sim", "--K", "1-3", "--reps", "2", "--cv", "3",
                                        "-B", "3", "--threads", "2", "--out", "p"};

}  // namespace

TEST(AnalysisProgress, OnATerminalAFewLinesASecondNamingEachFit)
{
    TempDir dir;
    write_data(dir);
    // script(1) gives the run a terminal; its standard output goes to a
    // file, so what comes back through the terminal is standard error.
    std::string command = TARNIX_BIN;
    for (const std::string &a : kArgs) command += " " + a;
    const auto t0 = std::chrono::steady_clock::now();
    const RunResult r = run_in(dir.path(), "/usr/bin/script", {"-qec", command + " > stdout.txt", "/dev/null"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::regex progress("progress: K=[1-3] (run [12] of 2|CV fold [1-3] of 3|bootstrap replicate [1-3] of 3), "
                              "iteration [0-9]+, log-likelihood -[0-9]+\\.[0-9]{6}");
    size_t shown = 0;
    // (Other lines there are a sanitizer's report at exit.)
    for (const std::string &l : lines_without_cr(r.out)) {
        if (l.find("progress") == std::string::npos) continue;
        EXPECT_TRUE(std::regex_match(l, progress)) << l;
        shown++;
    }
    // The first fit's start at once, then one line per half second at most
    // (unheld, every iteration of the 6 runs, 9 folds and 9 replicates
    // would show).
    EXPECT_GE(shown, 1u);
    EXPECT_LE(static_cast<double>(shown), seconds / 0.5 + 1) << seconds << " s";
    EXPECT_EQ(dir.read("stdout.txt").find("progress:"), std::string::npos);
}

TEST(AnalysisProgress, NoneOnAPipeAndEveryIterationInTheLog)
{
    TempDir dir;
    write_data(dir);
    const RunResult r = run_tarnix(dir, kArgs);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("progress:"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("progress:"), std::string::npos);
    for (int K = 2; K <= 3; K++) {
        // Each fit's heading, then (after a run's start notes) its
        // iterations from the start values (iteration 0) on.
        const std::string log = dir.read("p." + std::to_string(K) + ".log");
        for (const std::string fit : {"run 1 of 2, seed 1", "run 2 of 2, seed 2",
                                      "CV fold 1 of 3, started from the best run",
                                      "CV fold 3 of 3, started from the best run",
                                      "bootstrap replicate 1 of 3, started from the best run",
                                      "bootstrap replicate 3 of 3, started from the best run"}) {
            const size_t at = log.find(fit + "\n");
            ASSERT_NE(at, std::string::npos) << fit << "\n" << log;
            const size_t first = log.find("\niter ", at);
            ASSERT_NE(first, std::string::npos) << fit;
            const std::string zero = "\niter     0 ", one = "\niter     1 ";
            EXPECT_EQ(log.compare(first, zero.size(), zero), 0) << fit << "\n" << log;
            EXPECT_EQ(log.compare(log.find('\n', first + 1), one.size(), one), 0) << fit << "\n" << log;
        }
    }
}
