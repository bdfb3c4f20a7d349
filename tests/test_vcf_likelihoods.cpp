// The VCF likelihood reader (FORMAT PL or GL): values against hand-written
// records, every malformed case with its message, and the files tarnix-sim
// writes read back against its Beagle file.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "external_tools.h"
#include "harness.h"
#include "genotype_input.h"
#include "vcf_reader.h"

using namespace tarnix;

namespace {

// Checks read_vcf_likelihoods by reading VCF text written here, by tarnix-sim or by bcftools into
// a GlStore and decoding its triples. Comparisons go through expect_ratios, which divides by the
// largest value, so that expected triples may be on any scale. VCF lists REF/REF first while the
// store puts ALT/ALT first, so values from a record appear reversed in the expectations. This
// header declares GT, PL and GL and names two samples, x and y; each record appended to it
// therefore needs two sample columns.
const std::string kHead =
    "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
    "##FORMAT=<ID=PL,Number=G,Type=Integer,Description=\"Phred-scaled likelihoods\">\n"
    "##FORMAT=<ID=GL,Number=G,Type=Float,Description=\"log10 likelihoods\">\n"
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tx\ty\n";

// Expected triples in the store's order A1/A1, A1/A2, A2/A2 (A1 = ALT), on
// any scale.
struct Triple {
    // Index g is the number of copies of A2, the REF allele. A PL of 0,10,100 is thus written as
    // 1e-10, 0.1, 1.
    double l[3];
};

// The stored triple against `want`, both as ratios to their largest: the
// store keeps each within 0.073 % and values under e^-48 of the largest as 0.
void expect_ratios(const double got[3], const double want[3], double log10_tolerance, const std::string &what)
{
    // The largest value of each triple has to be above 0, as it is the divisor; a flat triple
    // becomes 1, 1, 1.
    const double gt = std::max({got[0], got[1], got[2]}), wt = std::max({want[0], want[1], want[2]});
    for (int g = 0; g < 3; g++) {
        const double r = got[g] / gt, w = want[g] / wt;
        // Comparing logarithms makes the tolerance relative, but needs a ratio above 0. The
        // store's cut-off e^-48 is about 1.4e-21, far below 1e-15, so a value compared here has
        // not been flushed to 0. Smaller expected values, including 0 itself, only require that
        // the stored ratio is tiny too.
        if (w > 1e-15) EXPECT_NEAR(std::log10(r), std::log10(w), log10_tolerance) << what << ", genotype " << g;
        else EXPECT_LT(r, 1e-14) << what << ", genotype " << g;
    }
}

void expect_triple(const GlStore &v, size_t marker, size_t ind, Triple want, const std::string &what)
{
    double got[3];
    v.decode(marker, ind, got);
    // A tolerance of 0.0004 in log10 is about 0.09 %, just above the 0.073 % that the store may be
    // off.
    expect_ratios(got, want.l, 0.0004, what + ", marker " + std::to_string(marker) + ", individual " + std::to_string(ind));
}

std::vector<std::string> split(const std::string &s, char sep)
{
    // Starting with one empty string keeps empty fields, and text that ends in the separator
    // yields an empty last item.
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

}  // namespace

TEST(VcfLikelihoods, PlAndGlValuesMissingHaploidAndSkippedSites)
{
    TempDir d;
    // In r1 sample x has PL favouring A/A and GL favouring G/G, so reading the wrong field would
    // show. The record r2 has two ALT alleles and is skipped, r3 lacks both fields, r4 has a
    // haploid call with two values, and r5 has no ALT and a single value.
    d.write("a.vcf", kHead +
                         "1\t10\tr1\tA\tG\t.\t.\t.\tGT:PL:GL\t0/1:0,10,100:-2,-1,0\t./.:.:.\n"
                         "1\t20\tr2\tA\tG,C\t.\t.\t.\tGT:PL:GL\t0/1:0,1,2,3,4,5:0,0,0,0,0,0\t0/0:0,1,2,3,4,5:0,0,0,0,0,0\n"
                         "1\t30\tr3\tC\tT\t.\t.\t.\tGT\t0/1\t1/1\n"
                         "1\t40\tr4\tC\tT\t.\t.\t.\tGT:PL:GL\t0:0,30:-0.5,-3.5\t1/1:255,30,0:-25.5,-3,0\n"
                         "1\t50\tr5\tT\t.\t.\t.\t.\tGT:PL:GL\t0/0:0:0\t0/0:.:.\n");
    // A missing value or field gives a flat triple. For the haploid 0,30 the heterozygote is 0 and
    // ALT gets 10^-3. The single value of r5 puts all the weight on REF/REF. PL 255 is 10^-25.5,
    // which lies under the store's cut-off and is met by a stored 0.
    struct Case {
        VcfField field;
        Triple t[4][2];  // the four sites read, individuals x and y
    } cases[] = {
        {VcfField::pl,
         {{{{1e-10, 0.1, 1.0}}, {{1, 1, 1}}},
          {{{1, 1, 1}}, {{1, 1, 1}}},
          {{{1e-3, 0.0, 1.0}}, {{1.0, 1e-3, std::pow(10.0, -25.5)}}},
          {{{0.0, 0.0, 1.0}}, {{1, 1, 1}}}}},
        {VcfField::gl,
         {{{{1.0, 0.1, 0.01}}, {{1, 1, 1}}},
          {{{1, 1, 1}}, {{1, 1, 1}}},
          {{{1e-3, 0.0, 1.0}}, {{1.0, 1e-3, std::pow(10.0, -25.5)}}},
          {{{0.0, 0.0, 1.0}}, {{1, 1, 1}}}}},
    };
    for (const Case &c : cases) {
        const std::string what = c.field == VcfField::pl ? "PL" : "GL";
        GlStore v;
        ReadReport report;
        Status st = read_vcf_likelihoods(d.file("a.vcf"), c.field, 0, &v, &report);
        ASSERT_TRUE(st.ok()) << st.message();
        ASSERT_EQ(v.individuals.size(), 2u);
        EXPECT_EQ(v.individuals[1].iid, "y");
        ASSERT_EQ(v.markers.size(), 4u) << what;
        EXPECT_EQ(v.markers[0].name, "r1");
        EXPECT_EQ(v.markers[0].allele1, "G");  // ALT, as the genotype reader
        EXPECT_EQ(v.markers[0].allele2, "A");
        // Without an ALT allele, A1 is named "0". Index 3 is the fifth record, since r2 takes up
        // no index.
        EXPECT_EQ(v.markers[3].allele1, "0");
        EXPECT_EQ(v.markers[3].pos, 50);
        ASSERT_EQ(v.likelihoods.n_markers(), 4u);
        ASSERT_EQ(v.likelihoods.n_individuals(), 2u);
        EXPECT_TRUE(v.is_flat(1, 0));  // a site without the field
        for (size_t m = 0; m < 4; m++)
            for (size_t i = 0; i < 2; i++) expect_triple(v, m, i, c.t[m][i], what);
        // The skipped site is the only thing noted; missing values and the record without the
        // field add no note of their own.
        ASSERT_EQ(report.notes.size(), 1u);
        EXPECT_THAT(report.notes[0], testing::HasSubstr("skipped 1 sites that are not biallelic"));
    }
}

TEST(VcfLikelihoods, MalformedFieldsNameFileRecordAndSample)
{
    // The eight fixed columns up to INFO; each case appends FORMAT and both samples.
    const std::string record = "1\t20\tr2\tA\tG\t.\t.\t.\t";
    // Each string in message has to occur somewhere in the error text, in any order. The first two
    // cases hold a header and no record, so the refusal comes from the field's declaration alone.
    // A lone "." is accepted as missing, but 0,.,2 is refused. Multi-allelic sites are normally
    // skipped with a note, and become an error when no other site is left.
    struct Case {
        const char *name;
        std::string text;
        VcfField field;
        std::vector<std::string> message;
    } cases[] = {
        {"no PL in the header",
         "##fileformat=VCFv4.2\n##FORMAT=<ID=GL,Number=G,Type=Float,Description=\"x\">\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tx\n",
         VcfField::pl, {"t.vcf", "FORMAT/PL", "expected ##FORMAT=<ID=PL"}},
        {"PL declared as Float",
         "##fileformat=VCFv4.2\n##FORMAT=<ID=PL,Number=G,Type=Float,Description=\"x\">\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tx\n",
         VcfField::pl, {"t.vcf", "FORMAT/PL", "Integer"}},
        {"four PL values", kHead + record + "PL\t0,1,2,3\t0,1,2,3\n", VcfField::pl,
         {"t.vcf, record 1:20, sample x", "PL has 4 values", "expected 3 at a biallelic site"}},
        {"one GL value", kHead + record + "GL\t-1,-2,0\t-1\n", VcfField::gl,
         {"t.vcf, record 1:20, sample y", "GL has 1 values", "expected 3"}},
        {"three PL values without ALT", kHead + "1\t20\tr2\tA\t.\t.\t.\t.\tPL\t0,1,2\t0\n", VcfField::pl,
         {"t.vcf, record 1:20, sample x", "PL has 3 values", "expected 1 at a site without ALT"}},
        {"partly missing PL", kHead + record + "PL\t0,1,2\t0,.,2\n", VcfField::pl,
         {"t.vcf, record 1:20, sample y", "PL is partly missing"}},
        {"GL not a number", kHead + record + "GL\t-1,nan,0\t0,0,0\n", VcfField::gl,
         {"t.vcf, record 1:20, sample x", "GL holds a value that is not a finite number"}},
        {"GL infinite", kHead + record + "GL\t0,0,0\t-inf,0,0\n", VcfField::gl,
         {"t.vcf, record 1:20, sample y", "not a finite number"}},
        {"PL not an integer", kHead + record + "PL\t0,x,2\t0,1,2\n", VcfField::pl, {"t.vcf, record 1:20", "malformed"}},
        {"only multi-allelic sites", kHead + "1\t20\tr2\tA\tG,T\t.\t.\t.\tPL\t0,1,2,3,4,5\t0,1,2,3,4,5\n", VcfField::pl,
         {"t.vcf", "no biallelic site", "1 sites skipped"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        d.write("t.vcf", c.text);
        GlStore v;
        // The store starts with one marker in it, so the check for emptiness below fails if a
        // refused read leaves old content behind.
        v.markers.resize(1);
        Status st = read_vcf_likelihoods(d.file("t.vcf"), c.field, 0, &v, nullptr);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.code(), StatusCode::invalid_input);
        for (const std::string &part : c.message) EXPECT_THAT(st.message(), testing::HasSubstr(part));
        EXPECT_TRUE(v.empty());
        EXPECT_TRUE(v.likelihoods.words().empty());
    }
}

// tarnix-sim's VCF read through both fields gives its Beagle file's
// likelihoods (PL to its rounding), with REF as A2 = the simulator's allele "2".
TEST(VcfLikelihoods, SimulatorVcfMatchesItsBeagleFile)
{
    TempDir d;
    RunResult w = run_sim(d, {"--individuals", "15", "--markers", "30", "--depth", "2", "--depth-sd", "1", "--gl-out", "beagle,vcf", "--out", "s"});
    ASSERT_EQ(w.status, 0) << w.err;
    RunResult b = run_tool(d, "gzip", {"-dc", "s.beagle.gz"});
    ASSERT_EQ(b.status, 0) << b.err;
    std::vector<std::string> lines = split(b.out, '\n');
    ASSERT_EQ(lines.size(), 32u);  // header, 30 markers, the empty rest

    // Both fields are held against the same Beagle lines, so GL and PL are also checked against
    // each other within their tolerances.
    for (VcfField field : {VcfField::gl, VcfField::pl}) {
        const bool pl = field == VcfField::pl;
        SCOPED_TRACE(pl ? "PL" : "GL");
        GlStore v;
        Status st = read_vcf_likelihoods(d.file("s.vcf.gz"), field, 1, &v, nullptr);
        ASSERT_TRUE(st.ok()) << st.message();
        ASSERT_EQ(v.markers.size(), 30u);
        ASSERT_EQ(v.individuals.size(), 15u);
        EXPECT_EQ(v.individuals[0].iid, "IND1");
        const char *letters = "ACGT";
        for (size_t m = 0; m < 30; m++) {
            std::vector<std::string> f = split(lines[m + 1], '\t');
            // Three leading columns, the marker and its two allele codes, then three likelihoods
            // for each of the 15 individuals.
            ASSERT_EQ(f.size(), 3u + 45u);
            EXPECT_EQ(v.markers[m].allele1, std::string(1, letters[std::stoi(f[1])]));
            EXPECT_EQ(v.markers[m].allele2, std::string(1, letters[std::stoi(f[2])]));
            for (size_t i = 0; i < 15; i++) {
                double want[3], got[3];
                // The Beagle columns run in the store's order, allele1/allele1 first, so no
                // reversal is needed here.
                for (int g = 0; g < 3; g++) want[g] = std::stod(f[3 + 3 * i + static_cast<size_t>(g)]);
                v.decode(m, i, got);
                // PL keeps 0.1 phred (a factor 10^0.05 either way), GL and the
                // Beagle file six digits, the store 0.073 %.
                expect_ratios(got, want, pl ? 0.0505 : 0.0005, "marker " + std::to_string(m) + ", individual " + std::to_string(i));
            }
        }
    }
}

// A real caller's PL: bcftools mpileup and call on reads written here as SAM
// (two samples, a heterozygote and homozygotes at two sites), read back with
// the most likely genotype of each triple equal to bcftools' own call.
TEST(VcfLikelihoods, BcftoolsCallerPlGivesItsCalls)
{
    TempDir d;
    std::string ref;
    // A fixed start value gives the same 200 bases on every run. The unsigned 32-bit product
    // wraps, which is well defined, and bits 16 and 17 choose the base.
    uint32_t x = 12345;
    for (int k = 0; k < 200; k++) {
        x = x * 1103515245u + 12345u;
        ref += "ACGT"[(x >> 16) & 3];
    }
    d.write("ref.fa", ">chr1\n" + ref + "\n");
    // Per sample the kind of genotype at positions 50 and 120: 0 = REF/REF,
    // 1 = heterozygous (every other read), 2 = ALT/ALT.
    const struct {
        const char *name;
        int at50, at120;
    } samples[] = {{"a", 1, 0}, {"b", 2, 1}};
    // The SAM files are appended in the loop below, so a comes before b, and the checks at the end
    // rely on that sample order.
    std::vector<std::string> args = {"mpileup", "-f", "ref.fa", "-a", "AD,DP", "-Ou", "-o", "pile.bcf"};
    for (const auto &s : samples) {
        // The SM entry names the sample, and each read's RG tag ties it to this group. LN has to
        // equal the length of the reference, and the coordinate order claimed here holds because
        // the start positions ascend.
        std::string sam = "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:200\n@RG\tID:" + std::string(s.name) + "\tSM:" + s.name + "\n";
        // Counts reads across all starts, so even and odd alternate through the sample. Ten starts
        // cover each site, three reads apiece; a heterozygote therefore shows ALT in 15 of 30
        // reads.
        int n = 0;
        for (int start = 0; start < 160; start += 4)
            for (int rep = 0; rep < 3; rep++, n++) {
                std::string seq = ref.substr(static_cast<size_t>(start), 40);
                for (auto site : {std::make_pair(50, s.at50), std::make_pair(120, s.at120)}) {
                    // Positions are 1-based and start is 0-based: for position 50, start 12 gives
                    // offset 37, while start 8 gives 41, past the end of the 40-base read.
                    const int off = site.first - 1 - start;
                    if (off < 0 || off >= 40) continue;
                    // T serves as ALT unless the reference has T there, so the two always differ.
                    const char alt = ref[static_cast<size_t>(site.first - 1)] == 'T' ? 'G' : 'T';
                    if (site.second == 2 || (site.second == 1 && n % 2 == 0)) seq[static_cast<size_t>(off)] = alt;
                }
                // SAM positions are 1-based, hence start + 1. Mapping quality 60 and base quality
                // I, which is Phred 40, give the caller strong evidence.
                sam += "r" + std::to_string(n) + "\t0\tchr1\t" + std::to_string(start + 1) + "\t60\t40M\t*\t0\t0\t" + seq + "\t" +
                       std::string(40, 'I') + "\tRG:Z:" + s.name + "\n";
            }
        d.write(std::string(s.name) + ".sam", sam);
        args.push_back(std::string(s.name) + ".sam");
    }
    RunResult p = run_tool(d, "bcftools", args);
    ASSERT_EQ(p.status, 0) << p.err;
    // The v in -mv keeps variant sites only, which is why exactly two markers are expected from
    // 200 positions.
    RunResult c = run_tool(d, "bcftools", {"call", "-mv", "-Oz", "-o", "calls.vcf.gz", "pile.bcf"});
    ASSERT_EQ(c.status, 0) << c.err;

    GlStore v;
    Status st = read_vcf_likelihoods(d.file("calls.vcf.gz"), VcfField::pl, 0, &v, nullptr);
    ASSERT_TRUE(st.ok()) << st.message();
    GenotypeStore g;
    st = read_genotypes({InputFormat::vcf, d.file("calls.vcf.gz")}, &g, nullptr);
    ASSERT_TRUE(st.ok()) << st.message();
    ASSERT_EQ(v.markers.size(), 2u);
    // Equal marker lists let one index m address the same site in both stores.
    ASSERT_EQ(g.markers, v.markers);
    EXPECT_EQ(v.markers[0].pos, 50);
    EXPECT_EQ(v.markers[1].pos, 120);
    // The kinds written (ALT copies) per sample and site; the triple's index
    // counts copies of A2 = REF, so the best index is 2 - kind.
    const int want[2][2] = {{samples[0].at50, samples[0].at120}, {samples[1].at50, samples[1].at120}};
    for (size_t m = 0; m < 2; m++)
        for (size_t i = 0; i < 2; i++) {
            double t[3];
            v.decode(m, i, t);
            int best = 0;
            for (int k = 1; k < 3; k++)
                if (t[k] > t[best]) best = k;
            // Sample b at position 50 is ALT/ALT, kind 2, so index 0 has to win; sample a at 120
            // is REF/REF, kind 0, which gives index 2.
            EXPECT_EQ(best, 2 - want[i][m]) << "marker " << m << ", sample " << i;
            EXPECT_EQ(second_allele_copies(g.genotypes.get(m, i)), best) << "marker " << m << ", sample " << i;
            // The index wraps round: after best 2 it looks at index 0, and after best 0 at the
            // heterozygote.
            EXPECT_LT(t[(best + 1) % 3], 1e-3);  // 30 reads leave no doubt
        }
}
