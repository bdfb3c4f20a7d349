// The table of input formats: every format the program reads has a row
// that is whole (one reader, its files, how to pick it), and the look-ups
// the command line and ADMIXTURE's positional form make find the right one.
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"
#include "input_formats.h"

using namespace tarnix;

// Every InputSpec a front-end can build, including a VCF's two likelihood
// fields, lands on a row of its own format and kind, and that row can
// read it.
TEST(InputFormats, EveryInputHasAWholeRow)
{
    const struct {
        InputFormat format;
        VcfField field;
        bool likelihoods;
    } inputs[] = {{InputFormat::bed, VcfField::gt, false},   {InputFormat::vcf, VcfField::gt, false},
                  {InputFormat::vcf, VcfField::pl, true},    {InputFormat::vcf, VcfField::gl, true},
                  {InputFormat::ped, VcfField::gt, false},   {InputFormat::eigenstrat, VcfField::gt, false},
                  {InputFormat::beagle, VcfField::gt, true},  {InputFormat::pgen, VcfField::gt, false}};
    for (const auto &in : inputs) {
        InputSpec spec{in.format, "x"};
        spec.vcf_field = in.field;
        const InputFormatRow &row = input_format_row(spec);
        SCOPED_TRACE(row.detected_by);
        EXPECT_EQ(row.format, in.format);
        EXPECT_EQ(row.likelihoods, in.likelihoods);
        EXPECT_EQ(spec.likelihoods(), in.likelihoods);
        EXPECT_EQ(row.read_calls != nullptr, !row.likelihoods);
        EXPECT_EQ(row.read_likelihoods != nullptr, row.likelihoods);
        // A front-end reading marker ranges takes it, or says how to make a .bed.
        EXPECT_TRUE(row.likelihoods || row.range != nullptr || row.to_bed != nullptr);
        ASSERT_NE(input_format_by_flag(row.flag), nullptr);
        EXPECT_GT(std::strlen(input_format_by_flag(row.flag)->help), 0u);
        EXPECT_NE(row.sex_origin("x"), "");
        EXPECT_GT(std::strlen(row.nothing_observed), 0u);
    }
    // Rows claiming one ending share a flag, so the positional form's flag
    // is never a guess.
    std::map<std::string, std::string> flag_of_ending;
    for (const InputFormatRow &row : input_formats())
        for (const char *e : row.endings) {
            const auto it = flag_of_ending.emplace(e, row.flag).first;
            EXPECT_EQ(it->second, row.flag) << e;
        }
}

// What `tarnix FILE K` makes of FILE's name, and the stem outputs are
// named after.
TEST(InputFormats, FileNamesPickTheirFormat)
{
    const struct {
        const char *file, *flag, *stem;
        bool strip;
    } cases[] = {
        {"d/x.bed", "--bfile", "d/x.bed", true},      {"x.ped", "--ped", "x.ped", true},
        {"x.pgen", "--pfile", "x.pgen", true},
        {"x.geno", "--eigenstrat", "x.geno", true},   {"x.vcf", "--vcf", "x", false},
        {"x.vcf.gz", "--vcf", "x", false},            {"x.vcf.bgz", "--vcf", "x", false},
        {"x.bcf", "--vcf", "x", false},               {"x.beagle", "--beagle", "x", false},
        {"d.1/x.beagle.gz", "--beagle", "d.1/x", false},
    };
    for (const auto &c : cases) {
        size_t ending = 0;
        const InputFormatRow *row = input_format_by_ending(c.file, &ending);
        ASSERT_NE(row, nullptr) << c.file;
        EXPECT_STREQ(row->flag, c.flag) << c.file;
        EXPECT_EQ(row->strip_ending, c.strip) << c.file;
        EXPECT_GT(ending, 0u) << c.file;
        EXPECT_EQ(strip_format_ending(c.file), c.stem) << c.file;
    }
    for (const char *other : {"x", "x.gz", "x.txt", ".vcf", "x.bim"}) {
        EXPECT_EQ(input_format_by_ending(other), nullptr) << other;
        EXPECT_EQ(strip_format_ending(other), other);
    }
}

// Rows that share a flag (a VCF's calls and likelihoods) are one flag in
// the lists messages give.
TEST(InputFormats, SharedFlagsAreListedOnce)
{
    EXPECT_EQ(join_list(input_flags([](const InputFormatRow &) { return true; }, true)),
              "--bfile PREFIX, --pfile PREFIX, --vcf FILE, --ped PREFIX, --eigenstrat PREFIX or --beagle FILE");
    EXPECT_EQ(join_list(input_flags([](const InputFormatRow &r) { return r.fam_sexes; }, false)), "--vcf");
    EXPECT_EQ(join_list({"a"}), "a");
    EXPECT_EQ(join_list({}), "");
}

// A failed read of one format's flag given another format's input: a file
// named by another row's ending is that row's (a usage error naming its
// flag), and a prefix whose genotype file is missing gets the flag of the
// prefix row whose file is there; any other failure, and success, pass
// through unchanged.
TEST(InputFormats, FailedReadsPointToTheFlagThatReadsTheInput)
{
    TempDir d;
    d.write("set.pgen", "");
    d.write("old.bed", "");
    const Status failed = Status::error(StatusCode::io_error, "cannot open");
    const struct {
        InputFormat format;
        std::string path;
        StatusCode code;
        std::string message;
    } cases[] = {
        {InputFormat::vcf, d.file("set.pgen"), StatusCode::usage,
         d.file("set.pgen") + ": a PLINK 2 .pgen, not a VCF: read it with --pfile " + d.file("set")},
        {InputFormat::bed, "x.vcf.gz", StatusCode::usage, "x.vcf.gz: a VCF, not a PLINK .bed: read it with --vcf x.vcf.gz"},
        {InputFormat::beagle, "x.bcf", StatusCode::usage, "x.bcf: a VCF, not a Beagle: read it with --vcf x.bcf"},
        {InputFormat::bed, d.file("set"), StatusCode::io_error,
         "cannot open; " + d.file("set.pgen") + " is a PLINK 2 set: read it with --pfile " + d.file("set")},
        {InputFormat::pgen, d.file("old"), StatusCode::io_error,
         "cannot open; " + d.file("old.bed") + " is a PLINK set: read it with --bfile " + d.file("old")},
        {InputFormat::bed, d.file("none"), StatusCode::io_error, "cannot open"},
        {InputFormat::bed, d.file("old"), StatusCode::io_error, "cannot open"},
        {InputFormat::vcf, "x.vcf.gz", StatusCode::io_error, "cannot open"},
    };
    for (const auto &c : cases) {
        InputSpec in{c.format, c.path};
        const Status st = point_to_the_right_flag(in, failed);
        EXPECT_EQ(st.code(), c.code) << c.path;
        EXPECT_EQ(st.message(), c.message) << c.path;
        EXPECT_TRUE(point_to_the_right_flag(in, Status()).ok()) << c.path;
    }
}
