// The input phase through the built program: a genotype file that disagrees
// with the parameter file, a malformed one, the individual file's failures
// and insufficient data all end the run before any output file exists.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "input_text.h"

namespace {

const char *GENO = "F1 I1 0 0 1 2 1 1 1 2 2 2\nF2 I2 0 0 1 2 0 1 1 1 2 2\n";  // I = 2, M = 3

std::string params(const std::string &indfile = "NONE", int64_t I = 2, int64_t M = 3)
{
    return param_text({{"MaxIter", "10"}, {"K", "2"}, {"M", std::to_string(M)}, {"I", std::to_string(I)},
                       {"Nout", "1"}, {"step", "10"}, {"GenotypeFile", "g.ped"}, {"IndividualFile", indfile},
                       {"printP", "1"}});
}

// Runs tarnix on `geno` and `par` and checks that it left only its inputs.
RunResult run(const TempDir &d, const std::string &geno, const std::string &par,
              const std::vector<std::pair<std::string, std::string>> &more = {})
{
    d.write("g.ped", geno);
    d.write("run.par", par);
    std::vector<std::string> inputs = {"g.ped", "run.par"};
    for (const auto &f : more) {
        d.write(f.first, f.second);
        inputs.push_back(f.first);
    }
    RunResult r = run_tarnix(d, {"run.par"});
    std::sort(inputs.begin(), inputs.end());
    EXPECT_EQ(d.list(), inputs) << "no output file may exist";
    EXPECT_FALSE(r.signaled);
    return r;
}

// Standard output from the reader's first line on.
std::string from_reading(const RunResult &r)
{
    size_t at = r.out.find("\nReading g.ped...\n");
    return at == std::string::npos ? "(no reading line) " + r.out : r.out.substr(at);
}

std::string count_report(int64_t M, int64_t I)
{
    return "\nCounting the numbers of markers and individuals ...\n"
           "It appears that the genotype data file consists of M=" +
           std::to_string(M) + " markers and I = " + std::to_string(I) +
           " individuals. \n"
           "Please check that these parameters are correctly specified in the parameter file. \n"
           "For more information, please refer to the instruction.\n";
}

TEST(InputE2E, MismatchThenDimensionReport)
{
    {
        TempDir d;  // one individual too many
        RunResult r = run(d, std::string(GENO) + "F3 I3 0 0 1 2 1 1 1 1 1 1\n", params());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(from_reading(r), "\nReading g.ped...\nNumbers of individuals mismatch!\n" + count_report(3, 3));
    }
    {
        TempDir d;  // CR LF: the count sees the parameter file's very numbers
        RunResult r = run(d, "F1 I1 0 0 1 2 1 1 1 2 2 2\r\nF2 I2 0 0 1 2 0 1 1 1 2 2\r\n", params());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(from_reading(r), "\nReading g.ped...\nNumbers of markers mismatch!\n" + count_report(3, 2));
    }
}

TEST(InputE2E, MalformedGenotypeLineIsAStop)
{
    TempDir d;
    RunResult r = run(d, "F1 I1 0 0 1 2 1 1 1 2 2 2\nF2 I2 0 0 1 2 0 1 3 1 2 2\n", params());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "tarnix: loadaffy_flat: check failed: ch1 >= '0' && ch1 <= '2'\n"
              "  in file g.ped, line 2, column 19: genotype 2: expected an allele 0, 1 or 2 or the line's end, "
              "found '3'\n");
}

TEST(InputE2E, IndividualFileFailures)
{
    {
        TempDir d;  // "none" is a file name, and there is no such file
        RunResult r = run(d, GENO, params("none"));
        EXPECT_EQ(r.status, 255);
        const std::string tail = "ERROR: File none was not found\n\n";
        ASSERT_GE(r.out.size(), tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    }
    {
        TempDir d;
        RunResult r = run(d, GENO, params("ind.txt"), {{"ind.txt", "F1 I1 1\nF2 I2 3\n"}});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("tarnix: LoadIndiInfo: check failed: pure[row] >= 0 && pure[row] <= K\n"
                             "  in file ind.txt, line 2, column 7: "),
                  std::string::npos)
            << r.err;
    }
}

TEST(InputE2E, InsufficientAllelesListsProblemsAndEnds)
{
    TempDir d;
    RunResult r = run(d, "F1 I1 0 0 1 2 1 1 1 2 2 2\nF2 I2 0 0 1 2 0 0 0 0 0 0\n", params());
    EXPECT_EQ(r.status, 255);
    const std::string tail =
        "The following problems have been identified with the genotype data:\n"
        "\tindividual 1 has only 0 non-missing alleles (3 required)\n"
        "Please resolve these problems in PLINK and try again.\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

} // namespace
