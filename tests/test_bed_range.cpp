// Reading a range of .bed marker rows (what each process of an MPI job does):
// the rows are the file's rows, the padding is cleared, and a damaged file is
// refused with the same verdict whichever range is asked for.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bed_range.h"
#include "harness.h"

namespace {

// A .bed of `markers` rows of `individuals` genotypes whose bytes differ
// from row to row, garbage in the padding bits included.
std::string bed_bytes(size_t individuals, size_t markers)
{
    std::string s = "\x6c\x1b\x01";
    const size_t row = (individuals + 3) / 4;
    for (size_t j = 0; j < markers; j++)
        for (size_t b = 0; b < row; b++) s.push_back(static_cast<char>((j * 37 + b * 11 + 5) & 0xff));
    return s;
}

TEST(BedRange, RowsMatchTheFileAndPaddingIsCleared)
{
    TempDir dir;
    const size_t I = 7, M = 10, row = 2;  // 7 individuals: the last byte has one padding pair
    const std::string bytes = bed_bytes(I, M);
    dir.write("x.bed", bytes);
    for (size_t first : {0, 3, 9, 10})
        for (size_t count : {0, 1, 4, 10}) {
            if (first + count > M) continue;
            tarnix::PackedGenotypes got;
            ASSERT_TRUE(tarnix::read_bed_rows(dir.file("x.bed"), I, M, first, count, &got).ok());
            ASSERT_EQ(got.n_markers(), count);
            ASSERT_EQ(got.n_individuals(), I);
            for (size_t j = 0; j < count; j++) {
                const auto *file_row = reinterpret_cast<const uint8_t *>(bytes.data()) + 3 + (first + j) * row;
                EXPECT_EQ(got.row(j)[0], file_row[0]) << "row " << first + j;
                EXPECT_EQ(got.row(j)[1], file_row[1] & 0x3f) << "row " << first + j << ": padding not cleared";
            }
        }
}

TEST(BedRange, DamagedFilesAreRefusedByEveryRange)
{
    TempDir dir;
    const size_t I = 8, M = 5;
    const std::string good = bed_bytes(I, M);
    struct Case {
        const char *name;
        std::string content;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"short.bed", good.substr(0, good.size() - 1), "truncated: 12 bytes"},
        {"long.bed", good + "x", "too long: 14 bytes"},
        {"magic.bed", "PK" + good.substr(2), "not a PLINK .bed file"},
        {"imajor.bed", std::string("\x6c\x1b\x00", 3) + good.substr(3), "individual-major"},
        {"empty.bed", "", "too short for a PLINK .bed file"},
    };
    for (const Case &c : cases) {
        dir.write(c.name, c.content);
        for (size_t first : {0, 4}) {
            tarnix::PackedGenotypes got(I, 1);
            const tarnix::Status st = tarnix::read_bed_rows(dir.file(c.name), I, M, first, 1, &got);
            ASSERT_FALSE(st.ok()) << c.name;
            EXPECT_NE(st.message().find(c.name), std::string::npos) << st.message();
            EXPECT_NE(st.message().find(c.message), std::string::npos) << st.message();
            EXPECT_EQ(got.n_markers(), 0u) << c.name << ": rows left behind after an error";
        }
    }
    tarnix::PackedGenotypes none;
    const tarnix::Status missing = tarnix::read_bed_rows(dir.file("absent.bed"), I, M, 0, 1, &none);
    EXPECT_EQ(missing.code(), tarnix::StatusCode::io_error);
    EXPECT_NE(missing.message().find("absent.bed: cannot open"), std::string::npos) << missing.message();
}

}  // namespace
