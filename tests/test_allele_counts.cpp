// The table-driven per-marker counts against a genotype-by-genotype count,
// on row lengths that end inside a byte and with junk in the padding bits.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "allele_counts.h"

using namespace tarnix;

// Checks the allele counters on packed two-bit genotypes. The first test fills rows with random
// bytes, decodes each genotype on its own to build the expected totals, and compares them with
// what the two row functions give. The second uses the overload that takes a PackedGenotypes and a
// marker, first with nothing called and then with known genotypes.
TEST(AlleleCounts, MatchGenotypeByGenotypeCountForEveryRowLength)
{
    std::mt19937 rng(7);
    for (size_t n : {1u, 2u, 3u, 4u, 5u, 7u, 33u, 1001u}) {
        const size_t bytes = PackedGenotypes::bytes_per_row(n);
        std::vector<uint8_t> row(bytes);
        for (auto &b : row) b = static_cast<uint8_t>(rng());  // padding bits too
        AlleleCounts want;
        std::vector<int64_t> want_missing(n, 0), got_missing(n, 0);
        for (size_t i = 0; i < n; i++) {
            // Four genotypes share a byte, the first in the lowest bits: i = 5 is bits 2 and 3 of
            // byte 1.
            const int code = (row[i / 4] >> (2 * (i % 4))) & 3;
            const int a2 = second_allele_copies(static_cast<uint8_t>(code));
            if (a2 < 0) {
                want.missing++;
                want_missing[i] = 1;
            } else {
                want.second += a2;
                want.first += 2 - a2;
            }
        }
        const AlleleCounts got = count_alleles(row.data(), n);
        EXPECT_EQ(got.first, want.first) << n;
        EXPECT_EQ(got.second, want.second) << n;
        EXPECT_EQ(got.missing, want.missing) << n;
        add_missing_per_individual(row.data(), n, got_missing.data());
        EXPECT_EQ(got_missing, want_missing) << n;
    }
}

TEST(AlleleCounts, MinorFrequencyAndEmptyRow)
{
    PackedGenotypes g(3, 2);  // all missing
    EXPECT_EQ(count_alleles(g, 0).missing, 3);
    // With no called allele there is nothing to divide by, and the frequency is 0.0, not NaN.
    EXPECT_EQ(count_alleles(g, 0).minor_frequency(), 0.0);
    g.set(1, 0, kHomSecond);
    g.set(1, 1, kHet);
    g.set(1, 2, kHomSecond);
    const AlleleCounts c = count_alleles(g, 1);
    EXPECT_EQ(c.first, 1);
    EXPECT_EQ(c.second, 5);
    EXPECT_EQ(c.called(), 3);
    // Two second-allele homozygotes and a heterozygote hold 5 second and 1 first allele, so here
    // the first is the minor one.
    EXPECT_DOUBLE_EQ(c.minor_frequency(), 1.0 / 6.0);
}
