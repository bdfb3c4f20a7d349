// The Beagle GL reader: plain and BGZF files, names from the header or a
// .fam, alleles as 0-3 or letters, and every malformed case with its message.
#include <htslib/bgzf.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "beagle_reader.h"
#include "genotype_input.h"
#include "harness.h"

using namespace tarnix;

namespace {

// One folder for the whole test program, removed when it exits.
std::string temp_path(const std::string &name)
{
    // Built on the first call and shared by the tests that follow, so file names share one space:
    // a reused name replaces the earlier file, and none.beagle has to stay unwritten for the
    // missing-file test.
    static const TempDir dir;
    return dir.file(name);
}

std::string write_text(const std::string &name, const std::string &text)
{
    const std::string p = temp_path(name);
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and closed before a reader opens the path.
    std::ofstream(p) << text;
    return p;
}

std::string write_bgzf(const std::string &name, const std::string &text)
{
    const std::string p = temp_path(name);
    BGZF *f = bgzf_open(p.c_str(), "w");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(bgzf_write(f, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Closing writes out the last data block and then the empty end-of-file block; until then the
    // file on disk is incomplete.
    EXPECT_EQ(bgzf_close(f), 0);
    return p;
}

// Two markers by two individuals. Row one has alleles as digits and a flat triple for Ind1; row
// two has letters and a marker name with an underscore inside its chromosome part.
const char *kGood =
    "marker\tallele1\tallele2\tInd0\tInd0\tInd0\tInd1\tInd1\tInd1\n"
    "chr1_100\t0\t2\t0.9\t0.1\t0\t0.333333\t0.333333\t0.333333\n"
    "scaffold_7_2500\tA\tG\t0\t0\t1\t0.2\t0.6\t0.2\n";

// Returns the message for the caller to match, after checking what holds for each refusal: a
// failed status and a store left empty. The same file name serves each call, since opening it for
// writing truncates the previous text.
std::string error_of(const std::string &text)
{
    const std::string p = write_text("bad.beagle", text);
    GlStore s;
    const Status st = read_beagle(p, nullptr, &s, nullptr);
    EXPECT_FALSE(st.ok());
    EXPECT_TRUE(s.empty());
    return st.message();
}

}  // namespace

TEST(BeagleReader, ReadsPlainAndCompressed)
{
    for (bool gz : {false, true}) {
        const std::string p = gz ? write_bgzf("good.beagle.gz", kGood) : write_text("good.beagle", kGood);
        GlStore s;
        ReadReport rep;
        const Status st = read_beagle(p, nullptr, &s, &rep);
        ASSERT_TRUE(st.ok()) << st.message();
        ASSERT_EQ(s.n_individuals(), 2u);
        ASSERT_EQ(s.n_markers(), 2u);
        EXPECT_EQ(s.individuals[0].iid, "Ind0");
        // Without a sample file the header name serves as both IDs: one individual is checked by
        // iid, the other by fid.
        EXPECT_EQ(s.individuals[1].fid, "Ind1");
        EXPECT_EQ(s.markers[0].chrom, "chr1");
        EXPECT_EQ(s.markers[0].pos, 100);
        // Allele codes come out as letters: the 0 and 2 of the first row must read A and G.
        EXPECT_EQ(s.markers[0].allele1, "A");
        EXPECT_EQ(s.markers[0].allele2, "G");
        EXPECT_EQ(s.markers[1].chrom, "scaffold_7");
        EXPECT_EQ(s.markers[1].pos, 2500);
        EXPECT_EQ(s.markers[1].name, "scaffold_7_2500");
        double l[3];
        s.decode(0, 0, l);
        // The store keeps an encoded word per triple, not the doubles, so decoded values are
        // compared within a tolerance; a likelihood of zero must come back exactly.
        EXPECT_NEAR(l[0], 0.9, 1e-3);
        EXPECT_NEAR(l[1], 0.1, 1e-3);
        EXPECT_EQ(l[2], 0.0);
        // Marker index first, then individual: this is Ind1 in the first row, with three equal
        // likelihoods.
        EXPECT_TRUE(s.is_flat(0, 1));
        s.decode(1, 1, l);
        EXPECT_NEAR(l[1], 0.6, 1e-3);
        ASSERT_EQ(rep.notes.size(), 1u);
        // The 4 is 2 markers x 2 individuals; the 1 agrees with the single flat triple in the
        // data.
        EXPECT_NE(rep.notes[0].find("1 of 4"), std::string::npos);
    }
}

TEST(BeagleReader, NamesFromAFam)
{
    const std::string p = write_text("fam.beagle", kGood);
    std::vector<Individual> names(2);
    names[0].fid = "F1";
    names[0].iid = "a";
    names[1].fid = "F2";
    names[1].iid = "b";
    GlStore s;
    ASSERT_TRUE(read_beagle(p, &names, &s, nullptr).ok());
    EXPECT_EQ(s.individuals, names);
    // One name is left for the two individuals of the file; a count that differs must be refused,
    // not filled up from the header.
    names.pop_back();
    const Status st = read_beagle(p, &names, &s, nullptr);
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.message().find("2 individuals, the sample file 1"), std::string::npos) << st.message();
}

TEST(BeagleReader, RejectsMalformedInput)
{
    struct Case {
        std::string text, want;
    } cases[] = {
        {"marker allele1 allele2 Ind0 Ind0\n", "line 1: expected 3 + 3 x N columns"},
        {"marker allele1 allele2\n", "line 1: expected 3 + 3 x N columns"},
        {"marker allele1 allele2 I I I\nchr1_1 0 1 0.5 0.5\n", "line 2: a row of 5 columns where the header has 6"},
        {"marker allele1 allele2 I I I\nchr1_1 0 1 0.5 -0.1 0.2\n", "line 2: individual 1 (I): negative likelihood -0.1"},
        {"marker allele1 allele2 I I I\nchr1_1 0 1 0.5 x 0.2\n", "line 2: individual 1 (I): likelihood 'x' is not a number"},
        {"marker allele1 allele2 I I I\nchr1_1 0 1 0.5 nan 0.2\n", "is not a number"},
        {"marker allele1 allele2 I I I\nchr1_1 0 1 0.5 0.2 0.3\nchr1_2 0 1 0 0 0\n",
         "line 3: individual 1 (I): the three likelihoods sum to zero"},
        {"marker allele1 allele2 I I I\nchr1_1 7 1 0.5 0.2 0.3\n", "line 2: alleles must be 0-3"},
        {"marker allele1 allele2 I I I\n", "no marker rows"},
        {"", "empty file"},
    };
    for (const Case &c : cases) {
        const std::string m = error_of(c.text);
        EXPECT_NE(m.find(c.want), std::string::npos) << "got: " << m;
        // True when `want` starts with "line": an error tied to a line must also name the file.
        if (c.want.rfind("line", 0) == 0) {
            EXPECT_NE(m.find("bad.beagle"), std::string::npos) << m;
        }
    }
}

TEST(BeagleReader, MissingFile)
{
    GlStore s;
    const Status st = read_beagle(temp_path("none.beagle"), nullptr, &s, nullptr);
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.message().find("cannot open"), std::string::npos);
}

TEST(BeagleReader, SplitsMarkerNames)
{
    std::string c;
    int64_t p;
    split_beagle_marker("chr2_55", &c, &p);
    EXPECT_EQ(c, "chr2");
    EXPECT_EQ(p, 55);
    split_beagle_marker("a_b_c_9", &c, &p);
    EXPECT_EQ(c, "a_b_c");
    EXPECT_EQ(p, 9);
    // With no underscore the whole name is the chromosome and the position is 0. As p still holds
    // 9 from the call before, this also shows that 0 is really written.
    split_beagle_marker("rs123", &c, &p);
    EXPECT_EQ(c, "rs123");
    EXPECT_EQ(p, 0);
}

// A file of few distinct triples, as low depth gives, some equal in value
// but written differently: every word is the direct encoding of its
// triple's values, whether it came from the reader's cache of triples or
// not, and a bad value after many cached triples is still refused.
TEST(BeagleReader, RepeatedTriplesGiveTheDirectEncoding)
{
    const char *pool[][3] = {{"0.9", "0.1", "0"},      {"0.90", "1e-1", "0"},  {"0.333333", "0.333333", "0.333333"},
                             {"1", "0", "0"},          {"0.0033", "0.4967", "0.5"}, {"3.4e-30", "0.01", "0.99"},
                             {"0.25", "0.5", "0.25"},  {"0.5", "5e-1", "0"}};
    const size_t I = 20, M = 300, n_pool = sizeof pool / sizeof pool[0];
    std::string text = "marker\tallele1\tallele2";
    for (size_t i = 0; i < I; i++) text += "\tInd" + std::to_string(i) + "\tInd" + std::to_string(i) + "\tInd" + std::to_string(i);
    text += "\n";
    std::vector<double> values;
    for (size_t j = 0; j < M; j++) {
        text += "1_" + std::to_string(j + 1) + "\t0\t1";
        for (size_t i = 0; i < I; i++) {
            // The step of 3 shares no factor with the 8 triples, so eight neighbouring individuals
            // meet all of them: row 0 runs 0, 3, 6, 1, 4, 7, 2, 5. The j terms shift the starting
            // triple from row to row.
            const auto &t = pool[(j * 7 + i * 3 + j / 5) % n_pool];
            for (int g = 0; g < 3; g++) {
                text += (j % 11 == 0 && g > 0) ? "  " : "\t";  // runs of blanks separate too
                text += t[g];
                // Parsed from the same spelling the file gets, and appended row by row, so
                // genotype (j, i) starts at (j * I + i) * 3; for j = 2, i = 3 that is 129.
                values.push_back(std::stod(t[g]));
            }
        }
        text += "\n";
    }
    const std::string p = write_bgzf("repeated.beagle.gz", text);
    GlStore s0;
    ASSERT_TRUE(read_beagle(p, nullptr, &s0, nullptr).ok());
    for (size_t j = 0; j < M; j++)
        for (size_t i = 0; i < I; i++) {
            const double *l = &values[(j * I + i) * 3];
            // Equality is exact: 0.9 0.1 and 0.90 1e-1 must give the same word.
            ASSERT_EQ(s0.likelihoods.word(j, i), encode_gl(l[0], l[1], l[2])) << j << " " << i;
        }
    // A bad value on the last line, in a triple whose other values are cached.
    std::string bad_text = text + "1_999\t0\t1";
    for (size_t i = 0; i < I; i++) bad_text += i == I - 1 ? "\t0.5\tnope\t0.5" : "\t0.9\t0.1\t0";
    const std::string late = write_bgzf("late_error.beagle.gz", bad_text + "\n");
    GlStore e0;
    const Status st0 = read_beagle(late, nullptr, &e0, nullptr);
    EXPECT_FALSE(st0.ok());
    EXPECT_TRUE(e0.empty());
    EXPECT_NE(st0.message().find("line " + std::to_string(M + 2) + ": individual " + std::to_string(I) +
                                 " (Ind" + std::to_string(I - 1) + "): likelihood 'nope' is not a number"),
              std::string::npos)
        << st0.message();
}

// A BGZF file cut at a block boundary (an interrupted copy) reads as
// complete but short unless its end-of-file block is checked: the same for
// the Beagle and the VCF reader, while a whole file and plain text pass.
TEST(BgzfInputs, ACutAtABlockBoundaryIsRefusedByName)
{
    std::string beagle = "marker\tallele1\tallele2\tInd0\tInd0\tInd0\tInd1\tInd1\tInd1\n";
    std::string vcf = "##fileformat=VCFv4.2\n##contig=<ID=1>\n##FORMAT=<ID=GT,Number=1,Type=String,Description=\"g\">\n"
                      "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tx\ty\n";
    // About 34 bytes a row makes some 680 kB, far above the 64 KiB of text a BGZF block can hold,
    // so both files span several blocks.
    for (int m = 0; m < 20000; m++) {
        beagle += "1_" + std::to_string(100 + m) + "\t0\t2\t0.9\t0.1\t0\t0.2\t0.6\t0.2\n";
        vcf += "1\t" + std::to_string(100 + m) + "\tr" + std::to_string(m) + "\tA\tG\t.\t.\t.\tGT\t0/1\t" + (m % 2 ? "0/0" : "1/1") + "\n";
    }
    for (const auto &text : {std::make_pair(std::string("beagle"), beagle), std::make_pair(std::string("vcf"), vcf)}) {
        SCOPED_TRACE(text.first);
        const std::string whole = write_bgzf("whole." + text.first + ".gz", text.second);
        // The last block is the empty end-of-file one: the file without it,
        // and the file cut after its first block.
        std::ifstream in(whole, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 28u);
        // A BGZF header stores the block's total size minus one in bytes 16 and 17, low byte
        // first: 27 and 0 mean 28 bytes. The unsigned casts keep a byte above 127 from turning
        // negative.
        const size_t first_block = 1 + (static_cast<unsigned char>(bytes[16]) | static_cast<unsigned char>(bytes[17]) << 8);
        // Strictly less means a second data block follows the first, so the two cuts below differ
        // in length and the shorter one really loses rows.
        ASSERT_LT(first_block, bytes.size() - 28);
        // Both lengths end exactly between blocks, so what remains decompresses without error and
        // only the absent last block tells of the cut.
        for (size_t keep : {bytes.size() - 28, first_block}) {
            const std::string cut = temp_path("cut." + std::to_string(keep) + "." + text.first + ".gz");
            std::ofstream(cut, std::ios::binary) << bytes.substr(0, keep);
            Status st;
            if (text.first == "beagle") {
                GlStore s;
                st = read_beagle(cut, nullptr, &s, nullptr);
            } else {
                GenotypeStore s;
                ReadReport report;
                st = read_genotypes({InputFormat::vcf, cut}, &s, &report);
            }
            EXPECT_EQ(st.code(), StatusCode::invalid_input) << keep;
            EXPECT_NE(st.message().find(cut + ": the BGZF end-of-file block is missing"), std::string::npos) << st.message();
        }
        // The control: the uncut file must pass the same reader, so the refusals above come from
        // the cut and not from the contents.
        GenotypeStore s;
        GlStore g;
        ReadReport report;
        const Status st = text.first == "beagle" ? read_beagle(whole, nullptr, &g, nullptr)
                                                 : read_genotypes({InputFormat::vcf, whole}, &s, &report);
        EXPECT_TRUE(st.ok()) << st.message();
    }
}
