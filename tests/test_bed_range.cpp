// Reading a range of .bed marker rows (what each process of an MPI job does):
// the rows are the file's rows, the padding is cleared, mapped or copied, and
// a damaged file is refused with the same verdict whichever range is asked
// for.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bed_range.h"
#include "genotype_filters.h"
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

TEST(BedRange, RowsMatchTheFileAndPaddingIsClearedWhetherMappedOrCopied)
{
    TempDir dir;
    // 7 individuals: two bytes a row, the last with one padding pair. 3000
    // rows put range starts on, just before and just after page boundaries
    // (the mapping must start at a page and skip to the row).
    const size_t I = 7, M = 3000, row = 2;
    const std::string bytes = bed_bytes(I, M);
    dir.write("x.bed", bytes);
    for (tarnix::BedLoad load : {tarnix::BedLoad::map, tarnix::BedLoad::copy})
        for (size_t first : {0, 3, 2046, 2047, 2999, 3000})
            for (size_t count : {0, 1, 4, 1000, 3000}) {
                if (first + count > M) continue;
                tarnix::PackedGenotypes got;
                ASSERT_TRUE(tarnix::read_bed_rows(dir.file("x.bed"), I, M, first, count, &got, load).ok());
                ASSERT_EQ(got.n_markers(), count);
                ASSERT_EQ(got.n_individuals(), I);
                EXPECT_EQ(got.bytes().mapped(), load == tarnix::BedLoad::map && count > 0);
                for (size_t j = 0; j < count; j++) {
                    const auto *file_row = reinterpret_cast<const uint8_t *>(bytes.data()) + 3 + (first + j) * row;
                    ASSERT_EQ(got.row(j)[0], file_row[0]) << "row " << first + j;
                    ASSERT_EQ(got.row(j)[1], file_row[1] & 0x3f) << "row " << first + j << ": padding not cleared";
                }
            }
    // Clearing the padding of a mapped store must never write to the file.
    EXPECT_EQ(dir.read("x.bed"), bytes);
}

// A mapped store is the file's bytes until written to: a copy of it, and
// the rows the filters keep, must be memory of their own, equal to what a
// copied store gives, and must leave the file as it was.
TEST(BedRange, MappedRowsCopiedOrCompactedLeaveTheFileUntouched)
{
    TempDir dir;
    const size_t I = 8, M = 1500;
    const std::string bytes = bed_bytes(I, M);
    dir.write("x.bed", bytes);
    tarnix::PackedGenotypes mapped, copied;
    ASSERT_TRUE(tarnix::read_bed_rows(dir.file("x.bed"), I, M, 0, M, &mapped, tarnix::BedLoad::map).ok());
    ASSERT_TRUE(tarnix::read_bed_rows(dir.file("x.bed"), I, M, 0, M, &copied, tarnix::BedLoad::copy).ok());
    ASSERT_TRUE(mapped.bytes().mapped());

    const tarnix::PackedGenotypes copy = mapped;
    EXPECT_FALSE(copy.bytes().mapped());
    EXPECT_EQ(copy, copied);

    const std::vector<size_t> rows = {1, 2, 700, 1499};
    for (const std::vector<size_t> &kept : {std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7}, std::vector<size_t>{1, 6}}) {
        tarnix::ByteBlock from_map, from_copy;
        ASSERT_TRUE(tarnix::keep_rows(tarnix::PackedGenotypes(mapped).release_bytes(), I, rows, kept, &from_copy).ok());
        tarnix::PackedGenotypes again;
        ASSERT_TRUE(tarnix::read_bed_rows(dir.file("x.bed"), I, M, 0, M, &again, tarnix::BedLoad::map).ok());
        ASSERT_TRUE(tarnix::keep_rows(again.release_bytes(), I, rows, kept, &from_map).ok());
        EXPECT_FALSE(from_map.mapped());
        EXPECT_EQ(from_map, from_copy) << kept.size() << " individuals kept";
        ASSERT_EQ(from_map.size(), rows.size() * tarnix::PackedGenotypes::bytes_per_row(kept.size()));
        if (kept.size() == I) {
            for (size_t t = 0; t < rows.size(); t++)
                EXPECT_EQ(from_map.data()[2 * t], mapped.row(rows[t])[0]) << "row " << rows[t];
        }
    }
    EXPECT_EQ(dir.read("x.bed"), bytes);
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
