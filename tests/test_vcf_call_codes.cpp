// The vector decoding of 8-bit diploid GT calls against the table, one call
// at a time, on random calls: every step width of the CPU's path (32, 16, 4
// and 1 samples with AVX2) and every way out of a vector step (a haploid
// call, a refused value) at every position.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "vcf_call_codes.h"

namespace {

using tarnix::call_pair_table;
using tarnix::decode_calls_by_table;

// Two allele values a sample, mostly 0 to 5 (missing, REF, ALT; either
// phasing), with a run of fully called samples now and then, and a rare
// other value: the vector end (haploid), an allele index 2, a negative value.
std::vector<uint8_t> random_pairs(std::mt19937 &rng, size_t n, int odd_per_mille)
{
    std::vector<uint8_t> p(2 * n);
    const uint8_t odd[] = {0x81, 0x80, 6, 7, 0xFF, 64};
    for (auto &v : p) {
        v = static_cast<uint8_t>(rng() % 6);
        if (static_cast<int>(rng() % 1000) < odd_per_mille) v = odd[rng() % sizeof odd];
    }
    return p;
}

TEST(VcfCallCodes, VectorDecodingMatchesTheTableCallByCall)
{
    std::mt19937 rng(11);
    const auto &table = call_pair_table();
    for (int odd : {0, 2, 30}) {
        for (size_t n = 0; n <= 150; n++) {
            for (int rep = 0; rep < 4; rep++) {
                const std::vector<uint8_t> pairs = random_pairs(rng, n, odd);
                std::vector<uint8_t> want((n + 3) / 4, 0), got((n + 3) / 4, 0);
                const long want_bad = decode_calls_by_table(table, pairs.data(), 0, n, want.data());
                const long got_bad = tarnix::decode_int8_diploid_calls(pairs.data(), n, got.data());
                ASSERT_EQ(got_bad, want_bad) << "n " << n << ", odd " << odd;
                // Past a refused call the row is of no use: compare only the
                // calls before it.
                const size_t upto = want_bad < 0 ? n : static_cast<size_t>(want_bad);
                for (size_t i = 0; i < upto; i++) {
                    ASSERT_EQ((got[i >> 2] >> (2 * (i & 3))) & 3, (want[i >> 2] >> (2 * (i & 3))) & 3) << "n " << n << ", sample " << i;
                }
                if (want_bad < 0) {
                    EXPECT_EQ(got, want) << "n " << n;
                }
            }
        }
    }
}

}  // namespace
