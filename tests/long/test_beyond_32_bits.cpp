// An engine run on more genotypes than a 32-bit index can count: 50,000
// individuals x 45,000 markers (2.25 x 10^9 genotypes). The log-likelihood
// of fixed Q and P adds up over markers, so the whole data set must score
// the sum of its two marker halves' scores (each half stays below 2^31): an
// index that wraps past 2^31 reads the wrong genotypes in the whole run only.
// Then one iteration must complete and not lower the log-likelihood.
// Labelled `long` (make test-long); needs about 2 GB of disk and 3 GB of
// memory.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

constexpr int64_t I = 50000, M = 45000, HALF = M / 2;
constexpr int64_t ROW = I / 4;  // bytes per marker

// Writes PREFIX.bed/.bim/.fam of markers [m0, m1) of the data set, whose
// genotype bytes come from a fixed xorshift stream per marker.
void write_plink(const std::string &prefix, int64_t m0, int64_t m1)
{
    std::FILE *bed = std::fopen((prefix + ".bed").c_str(), "wb");
    ASSERT_NE(bed, nullptr);
    const unsigned char magic[3] = {0x6c, 0x1b, 0x01};
    std::fwrite(magic, 1, 3, bed);
    std::vector<unsigned char> row(ROW);
    std::string bim;
    for (int64_t m = m0; m < m1; ++m) {
        uint64_t x = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(m + 1);
        // A marker-specific mix of genotypes, so frequencies differ.
        const unsigned mask = m % 3 == 0 ? 0xFF : m % 3 == 1 ? 0xAA : 0xFC;
        for (int64_t b = 0; b < ROW; ++b) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            row[static_cast<size_t>(b)] = static_cast<unsigned char>((x >> 24) & mask);
        }
        ASSERT_EQ(std::fwrite(row.data(), 1, row.size(), bed), row.size());
        bim += "1\tsnp" + std::to_string(m + 1) + "\t0\t" + std::to_string(m + 1) + "\tA\tG\n";
    }
    ASSERT_EQ(std::fclose(bed), 0);
    std::ofstream(prefix + ".bim") << bim;
    std::string fam;
    for (int64_t i = 0; i < I; ++i) fam += "F" + std::to_string(i) + " I" + std::to_string(i) + " 0 0 0 -9\n";
    std::ofstream(prefix + ".fam") << fam;
}

// Start values: Q for every individual; P for markers [m0, m1).
void write_start(const std::string &qfile, const std::string &pfile, int64_t m0, int64_t m1)
{
    std::string q, p;
    char line[64];
    for (int64_t i = 0; i < I; ++i) {
        const double a = 0.1 + 0.8 * static_cast<double>(i % 9) / 8.0;
        std::snprintf(line, sizeof line, "%.6f %.6f\n", a, 1.0 - a);
        q += line;
    }
    for (int64_t m = m0; m < m1; ++m) {
        std::snprintf(line, sizeof line, "%.6f %.6f\n", 0.1 + 0.8 * static_cast<double>(m % 11) / 10.0,
                      0.9 - 0.8 * static_cast<double>(m % 5) / 4.0);
        p += line;
    }
    std::ofstream(qfile) << q;
    std::ofstream(pfile) << p;
}

// The final log-likelihood from a run's log file.
double loglik_of(const TempDir &d, const std::string &log)
{
    const std::string text = d.read(log);
    const std::string key = "final log-likelihood: ";
    const size_t at = text.find(key);
    EXPECT_NE(at, std::string::npos) << text;
    return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + key.size(), nullptr);
}

TEST(BeyondThirtyTwoBits, WholeScoresAsItsHalvesAndIterates)
{
    TempDir d;
    write_plink(d.file("all"), 0, M);
    write_plink(d.file("h1"), 0, HALF);
    write_plink(d.file("h2"), HALF, M);
    write_start(d.file("all.q"), d.file("all.p"), 0, M);
    write_start(d.file("h1.q"), d.file("h1.p"), 0, HALF);
    write_start(d.file("h2.q"), d.file("h2.p"), HALF, M);

    double score[3];
    const char *names[3] = {"all", "h1", "h2"};
    for (int r = 0; r < 3; ++r) {
        const std::string n = names[r];
        RunResult run = run_tarnix(d, {"--bfile", n, "--K", "2", "--threads", "2", "--max-iter", "0", "--init-q",
                                       n + ".q", "--init-p", n + ".p", "--out", n + "0"});
        ASSERT_EQ(run.status, 0) << run.err;
        score[r] = loglik_of(d, n + "0.2.log");
    }
    ASSERT_TRUE(std::isfinite(score[0]));
    EXPECT_NEAR(score[0], score[1] + score[2], 1e-9 * std::fabs(score[0]));

    RunResult run = run_tarnix(d, {"--bfile", "all", "--K", "2", "--threads", "2", "--max-iter", "1", "--init-q",
                                   "all.q", "--init-p", "all.p", "--out", "all1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const double after = loglik_of(d, "all1.2.log");
    EXPECT_TRUE(std::isfinite(after));
    EXPECT_GE(after, score[0]);
}

}  // namespace
