// The table of input formats: every format the program reads has a row
// that is whole (one reader, its files, how to pick it), and the look-ups
// the command line and ADMIXTURE's positional form make find the right one.
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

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
                  {InputFormat::beagle, VcfField::gt, true}};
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
              "--bfile PREFIX, --vcf FILE, --ped PREFIX, --eigenstrat PREFIX or --beagle FILE");
    EXPECT_EQ(join_list(input_flags([](const InputFormatRow &r) { return r.fam_sexes; }, false)), "--vcf");
    EXPECT_EQ(join_list({"a"}), "a");
    EXPECT_EQ(join_list({}), "");
}
