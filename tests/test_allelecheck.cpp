// The non-missing allele check: counts against the allele characters, the
// two thresholds, and the order and text of the report.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input_testutil.h"
#include "tarnixSNP.h"

namespace {

// A genotype matrix laid out as the reader lays it: one row-major block.
struct Matrix {
    // Takes the matrix size from the first row, so the rows must be equally long. The block gets
    // its full size before any row pointer is taken, since a later resize could move it and leave
    // ix dangling. Use the object in place: the ix of a copy would still point into the source's
    // block.
    explicit Matrix(const std::vector<std::vector<int>> &rows)
    {
        I = static_cast<int64_t>(rows.size());
        M = I > 0 ? static_cast<int64_t>(rows[0].size()) : 0;
        block.resize(static_cast<size_t>(I * M));
        for (int64_t i = 0; i < I; ++i) {
            for (int64_t m = 0; m < M; ++m) block[i * M + m] = static_cast<geno_t>(rows[i][m]);
            ix.push_back(block.data() + i * M);
        }
    }
    std::vector<geno_t> block;
    std::vector<geno_t *> ix;
    int64_t I, M;
};

// The death tests compare the whole output with HEAD, the problem lines and TAIL, so an extra,
// lost or reordered line fails them.
const char *HEAD = "The following problems have been identified with the genotype data:\n";
const char *TAIL = "Please resolve these problems in PLINK and try again.\n";

TEST(AlleleCheck, CountsMatchTheAlleleCharacters)
{
    std::mt19937 rng(7);
    const int64_t I = 13, M = 17;
    // One '0' in seven draws leaves each individual and marker far above the 10 alleles needed.
    const char alleles[] = "0121212";
    std::vector<std::vector<int>> rows(I, std::vector<int>(M));
    std::vector<int32_t> wantind(I, 0), wantmark(M, 0);
    for (int64_t i = 0; i < I; ++i)
        for (int64_t m = 0; m < M; ++m) {
            char a = alleles[rng() % 7], b = alleles[rng() % 7];
            const std::string pair = {std::min(a, b), std::max(a, b)};
            // Sorting the two characters makes the draws '2','0' and '0','2' both "02", found at
            // index 4, with one observed allele.
            const char *sorted[] = {"11", "12", "22", "01", "02", "", "", "", "", "00"};  // by code
            rows[i][m] = static_cast<int>(std::find(sorted, sorted + 10, pair) - sorted);
            int observed = (a != '0') + (b != '0');
            wantind[i] += observed;
            wantmark[m] += observed;
        }
    Matrix G(rows);
    // Starting from -5 shows that countAlleles sets the counts and does not add to what the arrays
    // held.
    std::vector<int32_t> ind(I, -5), mark(M, -5);
    testing::internal::CaptureStdout();
    countAlleles(G.ix.data(), ind.data(), mark.data(), I, M);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // enough data: silent
    EXPECT_EQ(ind, wantind);
    EXPECT_EQ(mark, wantmark);
}

TEST(AlleleCheckDeathTest, ThresholdsAreMinOfTenAndTheOtherDimension)
{
    // M = 4: an individual needs 4 alleles; I = 3: a marker needs 3.
    Matrix small({{0, 1, 9, 9}, {2, 3, 9, 9}, {0, 0, 0, 0}});
    // Individual 0 has exactly 4 alleles and passes; individual 1 has 2 from code 2 and 1 from
    // code 3, so 3. Markers 2 and 3 are called in the last row alone, 2 alleles each.
    std::vector<int32_t> ind(3), mark(4);
    // countAlleles ends the process, so it runs in a child. The matcher sees standard error, while
    // the report goes to standard output, hence the redirection first.
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            countAlleles(small.ix.data(), ind.data(), mark.data(), 3, 4);
        },
        testing::ExitedWithCode(255),
        testing::Eq(std::string(HEAD) + "\tindividual 1 has only 3 non-missing alleles (4 required)\n" +
                    "\tmarker 2 has only 2 non-missing alleles (3 required)\n" +
                    "\tmarker 3 has only 2 non-missing alleles (3 required)\n" + TAIL));

    // I = 50: a marker needs 10. Marker 0 has 9, marker 1 exactly 10.
    std::vector<std::vector<int>> rows(50, std::vector<int>(12, 0));
    for (int i = 0; i < 50; ++i) {
        // Four genotypes of code 0 give 8 alleles and one of code 3 gives 1 more: 9, one short.
        rows[i][0] = i < 4 ? 0 : i == 4 ? 3 : 9;
        // Five full genotypes give 10, which must pass: the threshold itself is enough.
        rows[i][1] = i < 5 ? 2 : 9;
    }
    Matrix wide(rows);
    std::vector<int32_t> ind50(50), mark12(12);
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            countAlleles(wide.ix.data(), ind50.data(), mark12.data(), 50, 12);
        },
        testing::ExitedWithCode(255),
        testing::Eq(std::string(HEAD) + "\tmarker 0 has only 9 non-missing alleles (10 required)\n" + TAIL));
}

TEST(AlleleCheckDeathTest, IndividualsFirstThenMarkersInIndexOrder)
{
    // Individuals 2 and 5 wholly missing; marker 7 missing for 0, 1, 3 too,
    // leaving 6 alleles where min(I, 10) = 8 are needed.
    std::vector<std::vector<int>> rows(8, std::vector<int>(10, 0));
    for (int m = 0; m < 10; ++m) rows[2][m] = rows[5][m] = 9;
    // The two empty rows leave each marker 12 of 16 alleles, above the 8 needed. Losing three more
    // genotypes takes marker 7 to 6, while individuals 0, 1 and 3 keep 18 alleles each and stay
    // out of the report.
    rows[0][7] = rows[1][7] = rows[3][7] = 9;
    Matrix G(rows);
    std::vector<int32_t> ind(8), mark(10);
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            countAlleles(G.ix.data(), ind.data(), mark.data(), 8, 10);
        },
        testing::ExitedWithCode(255),
        testing::Eq(std::string(HEAD) + "\tindividual 2 has only 0 non-missing alleles (10 required)\n" +
                    "\tindividual 5 has only 0 non-missing alleles (10 required)\n" +
                    "\tmarker 7 has only 6 non-missing alleles (8 required)\n" + TAIL));
}

} // namespace
