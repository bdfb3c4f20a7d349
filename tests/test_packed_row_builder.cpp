// Rows collected one at a time (a VCF/BCF read) survive the growth of the
// block they are written into, and the finished store is those rows only,
// padding cleared, on memory of its own that filters may compact in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "genotype_filters.h"
#include "packed_row_builder.h"

namespace {

uint8_t pattern(size_t row, size_t byte) { return static_cast<uint8_t>((row * 131 + byte * 7 + 3) & 0xFF); }

TEST(PackedRowBuilder, RowsSurviveEveryGrowthAndTheStoreIsExactlyThem)
{
    // 2,001 individuals: 501 bytes a row, two padding bits set by the
    // pattern; 40,000 rows (20 MB) outgrow the first reservation.
    const size_t n = 2001, rows = 40000, row_bytes = 501;
    for (size_t count : {size_t{0}, size_t{1}, rows}) {
        tarnix::PackedRowBuilder builder(n);
        for (size_t j = 0; j < count; j++) {
            uint8_t *row = builder.next_row();
            for (size_t b = 0; b < row_bytes; b++) row[b] = pattern(j, b);
            builder.commit_row();
        }
        // A row asked for and not committed is not part of the store.
        std::memset(builder.next_row(), 0xAB, row_bytes);
        tarnix::PackedGenotypes g = builder.finish();
        ASSERT_EQ(g.n_markers(), count);
        ASSERT_EQ(g.bytes().size(), count * row_bytes);
        EXPECT_FALSE(g.bytes().mapped());
        for (size_t j = 0; j < count; j++) {
            for (size_t b = 0; b + 1 < row_bytes; b++) ASSERT_EQ(g.row(j)[b], pattern(j, b)) << "row " << j << ", byte " << b;
            ASSERT_EQ(g.row(j)[row_bytes - 1], pattern(j, row_bytes - 1) & 0x03) << "row " << j << ": padding not cleared";
        }
        if (count != rows) continue;
        // A copy is independent of the original; keeping every other row
        // compacts the block in place.
        const tarnix::PackedGenotypes copy = g;
        std::vector<size_t> every_other, everyone;
        for (size_t j = 0; j < rows; j += 2) every_other.push_back(j);
        for (size_t i = 0; i < n; i++) everyone.push_back(i);
        tarnix::ByteBlock block = g.release_bytes();
        const uint8_t *before = static_cast<const tarnix::ByteBlock &>(block).data();
        tarnix::ByteBlock out;
        ASSERT_TRUE(tarnix::keep_rows(std::move(block), n, every_other, everyone, &out).ok());
        EXPECT_EQ(static_cast<const tarnix::ByteBlock &>(out).data(), before);
        ASSERT_EQ(out.size(), every_other.size() * row_bytes);
        for (size_t t = 0; t < every_other.size(); t++)
            ASSERT_EQ(std::memcmp(static_cast<const tarnix::ByteBlock &>(out).data() + t * row_bytes, copy.row(every_other[t]), row_bytes), 0) << t;
    }
}

}  // namespace
