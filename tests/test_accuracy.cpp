// Accuracy on data with known truth: tarnix-sim draws clearly separated
// populations, tarnix estimates them, and the estimate must match the truth
// once the populations are matched up.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "input_text.h"

namespace {

using Table = std::vector<std::vector<double>>;  // [individual][population]

// The K numbers of every line of a truth file (plain numbers) or of a Q file
// (an ID string and ": " first).
Table read_q(const std::string &text, int K)
{
    Table rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(": ");
        std::istringstream fields(colon == std::string::npos ? line : line.substr(colon + 2));
        std::vector<double> row((size_t)K);
        for (double &v : row) fields >> v;
        EXPECT_TRUE(bool(fields)) << "short line: " << line;
        rows.push_back(row);
    }
    return rows;
}

double rmse(const Table &est, const Table &truth, const std::vector<int> &perm)
{
    double s = 0.0;
    size_t n = 0;
    for (size_t i = 0; i < truth.size(); i++)
        for (size_t k = 0; k < perm.size(); k++, n++) {
            double d = est[i][(size_t)perm[k]] - truth[i][k];
            s += d * d;
        }
    return std::sqrt(s / (double)n);
}

// Root-mean-square error under the best matching of estimated to true
// populations.
double best_rmse(const Table &est, const Table &truth, int K)
{
    std::vector<int> perm((size_t)K);
    std::iota(perm.begin(), perm.end(), 0);
    double best = INFINITY;
    do best = std::min(best, rmse(est, truth, perm));
    while (std::next_permutation(perm.begin(), perm.end()));
    return best;
}

struct Simulated {
    TempDir dir;
    Simulated()
    {
        RunResult r = run_sim(dir, {"--individuals", "150", "--markers", "3000", "--populations", "3", "--fst",
                                    "0.25", "--alpha", "0.5", "--unadmixed", "10", "--missing", "0.01",
                                    "--seed", "17", "--out", "acc"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // Rewrites the parameter file with a shorter schedule and the given
    // individual file, runs tarnix, and returns its final Q.
    Table run(const std::string &indiv)
    {
        dir.write("acc.params", param_text({{"MaxIter", "400"}, {"K", "3"}, {"M", "3000"}, {"I", "150"},
                                            {"Nout", "4"}, {"step", "0"}, {"GenotypeFile", "acc.ped"},
                                            {"IndividualFile", indiv}, {"printP", "0"}, {"Seed", "5"}}));
        RunResult r = run_tarnix(dir, {"acc.params"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return read_q(dir.read("acc_result.txt"), 3);
    }
};

}  // namespace

TEST(Accuracy, UnsupervisedRunRecoversTrueAncestry)
{
    Simulated sim;
    Table truth = read_q(sim.dir.read("acc.Q.true"), 3);
    Table est = sim.run("NONE");
    ASSERT_EQ(est.size(), truth.size());
    const double err = best_rmse(est, truth, 3);
    RecordProperty("rmse", std::to_string(err));
    EXPECT_LT(err, 0.03);
}

TEST(Accuracy, SupervisedRunRecoversTrueAncestryInLabelOrder)
{
    Simulated sim;
    Table truth = read_q(sim.dir.read("acc.Q.true"), 3);
    Table est = sim.run("acc.indiv");
    ASSERT_EQ(est.size(), truth.size());
    // The labels name the populations, so no matching is needed.
    const double err = rmse(est, truth, {0, 1, 2});
    RecordProperty("rmse", std::to_string(err));
    EXPECT_LT(err, 0.03);
    for (size_t i = 0; i < 30; i++)  // the labelled individuals keep indicator rows
        for (size_t k = 0; k < 3; k++) EXPECT_EQ(est[i][k], truth[i][k]) << i;
}
