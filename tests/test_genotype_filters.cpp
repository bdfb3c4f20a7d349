// --mind, --geno and --maf against plink1.9 on the same data: the same
// individuals and markers kept, and the filtered store equal to the one
// read from plink's filtered .bed.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "external_tools.h"
#include "geno_fixture.h"
#include "genotype_filters.h"
#include "genotype_input.h"
#include "harness.h"
#include "input_testutil.h"

using namespace tarnix;

namespace {

// Reads the plink .bed set with this prefix in the test directory. A failed read is recorded with
// EXPECT, because gtest's ASSERT macros need a void function, so the caller goes on with whatever
// the store then holds.
GenotypeStore read_bed(const TempDir &d, const std::string &prefix)
{
    GenotypeStore s;
    ReadReport r;
    Status st = read_genotypes({InputFormat::bed, d.file(prefix)}, &s, &r);
    EXPECT_TRUE(st.ok()) << st.message();
    return s;
}

}  // namespace

TEST(GenotypeFilters, KeepWhatPlink19Keeps)
{
    TempDir d;
    ASSERT_EQ(make_geno_fixture(d), "");
    const GenotypeStore input = read_bed(d, "fxb");
    // A value of 0 for maf, or 1 for geno or mind, turns that filter off; the flags below and the
    // expected line count depend on this.
    struct Case {
        double maf, geno, mind;
    };
    // Values on and off the fixture's counts: 3/30 = 0.1 of the individuals
    // and 5/50 = 0.1 of the markers sit exactly on the threshold.
    const Case cases[] = {
        {0.05, 1, 1}, {0.2, 1, 1}, {0, 0.1, 1}, {0, 0.05, 1}, {0, 1, 0.1}, {0, 1, 0.2},
        {0.1, 0.1, 0.1}, {0.15, 0.2, 0.12}, {0.3, 0.05, 0.08},
    };
    for (const auto &c : cases) {
        const std::string label = "maf" + std::to_string(c.maf) + "_geno" + std::to_string(c.geno) + "_mind" + std::to_string(c.mind);
        SCOPED_TRACE(label);
        // --keep-allele-order stops plink from swapping A1 and A2 by frequency, which would change
        // both allele names and genotype codes. Each case writes to the same prefix f, so its
        // result is read before the next run.
        std::vector<std::string> args = {"--bfile", "fxb", "--keep-allele-order", "--make-bed", "--out", "f"};
        auto flag = [&args](const char *name, double v) {
            args.push_back(name);
            args.push_back(std::to_string(v));
        };
        // Filters that are off are left off plink's command line: {0.05, 1, 1} passes --maf alone.
        if (c.maf > 0) flag("--maf", c.maf);
        if (c.geno < 1) flag("--geno", c.geno);
        if (c.mind < 1) flag("--mind", c.mind);
        const RunResult r = run_tool(d, "plink1.9", args);
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        const GenotypeStore want = read_bed(d, "f");

        // apply_filters changes the store in place, so each case gets a fresh copy; input stays
        // whole because the indices in the report are looked up in it below.
        GenotypeStore got = input;
        FilterReport report;
        Status st = apply_filters({c.maf, c.geno, c.mind}, &got, &report);
        ASSERT_TRUE(st.ok()) << st.message();
        EXPECT_TRUE(got == want) << got.individuals.size() << "x" << got.markers.size() << " vs plink's " << want.individuals.size() << "x"
                                 << want.markers.size();
        // The sizes are asserted first because the loops index both sides. kept_individuals and
        // kept_markers hold positions in the unfiltered input, not in the filtered store.
        ASSERT_EQ(report.kept_individuals.size(), want.individuals.size());
        for (size_t t = 0; t < want.individuals.size(); t++)
            EXPECT_EQ(input.individuals[report.kept_individuals[t]].iid, want.individuals[t].iid);
        ASSERT_EQ(report.kept_markers.size(), want.markers.size());
        for (size_t t = 0; t < want.markers.size(); t++) EXPECT_EQ(input.markers[report.kept_markers[t]].name, want.markers[t].name);
        // One line for each active filter, plus one if monomorphic markers were kept: {0.1, 0.1,
        // 0.1} gives 3 lines, or 4 with such markers.
        EXPECT_EQ(report.lines.size(), size_t{c.maf > 0} + size_t{c.geno < 1} + size_t{c.mind < 1} + size_t{!report.monomorphic_markers.empty()});
    }
}

TEST(GenotypeFilters, ReportLinesMonomorphicMarkersAndRefusals)
{
    // 5 individuals x 4 markers. Individual 4 misses 3 of 4 markers, every
    // other one 1; marker 1 has one allele only, marker 3 is called in two
    // individuals.
    GenotypeStore s;
    for (int i = 0; i < 5; i++) s.individuals.push_back(Individual{"f", "i" + std::to_string(i)});
    for (int j = 0; j < 4; j++) s.markers.push_back(Marker{"1", "m" + std::to_string(j), 0.0, j + 1, "A", "C"});
    // The constructor takes individuals before markers, while set and get take the marker first.
    s.genotypes = PackedGenotypes(5, 4);
    // Rows are markers, columns individuals, and 1 is the missing code.
    const uint8_t codes[4][5] = {{0, 2, 2, 1, 1}, {3, 3, 3, 3, 1}, {0, 0, 2, 3, 1}, {1, 1, 1, 2, 3}};
    for (size_t j = 0; j < 4; j++)
        for (size_t i = 0; i < 5; i++) s.genotypes.set(j, i, codes[j][i]);

    GenotypeStore g = s;
    FilterReport report;
    ASSERT_TRUE(apply_filters({0, 0.5, 0.5}, &g, &report).ok());
    EXPECT_EQ(report.kept_individuals, (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(report.kept_markers, (std::vector<size_t>{0, 1, 2}));  // m3: 3 of 4 missing
    EXPECT_EQ(report.monomorphic_markers, (std::vector<size_t>{1}));
    ASSERT_EQ(report.lines.size(), 3u);
    EXPECT_EQ(report.lines[0], "--mind 0.5: 1 of 5 individuals removed (missing at more than 50 % of the markers)");
    EXPECT_EQ(report.lines[1], "--geno 0.5: 1 of 4 markers removed (missing in more than 50 % of the individuals)");
    EXPECT_THAT(report.lines[2], HasAll({"1 markers", "monomorphic", "kept"}));
    EXPECT_EQ(g.genotypes.n_individuals(), 4u);
    // The removed individual and marker are the last ones, so the kept entries keep their indices
    // and can be compared directly with codes.
    for (size_t j = 0; j < 3; j++)
        for (size_t i = 0; i < 4; i++) EXPECT_EQ(g.genotypes.get(j, i), codes[j][i]);
    // Codes 0, 2, 2, 1 are packed from the low bits up: 0 + 2*4 + 2*16 + 1*64 = 104 = 0x68.
    EXPECT_EQ(g.genotypes.row(0)[0], 0x68);  // 4 individuals: one full byte, no padding

    // Defaults filter nothing and still name the single-allele marker.
    g = s;
    // The report still holds the previous run's results, so the exact comparison below also
    // requires that they are replaced, not appended to.
    ASSERT_TRUE(apply_filters(default_filter_options(), &g, &report).ok());
    EXPECT_TRUE(g == s);
    EXPECT_EQ(report.monomorphic_markers, (std::vector<size_t>{1}));

    struct Refusal {
        FilterOptions o;
        std::vector<std::string> expect;
        StatusCode code;
    };
    // The first three are thresholds out of range; the last three are valid but leave nothing.
    // Each individual misses at least 1 of 4 markers (0.25 > 0.1), each marker has a missing call,
    // and the highest minor allele frequency is marker 2's 3/8 = 0.375, below 0.45.
    const Refusal refusals[] = {
        {{0.6, 1, 1}, {"--maf 0.6", "between 0 and 0.5"}, StatusCode::usage},
        {{0, -0.1, 1}, {"--geno -0.1", "between 0 and 1"}, StatusCode::usage},
        {{0, 1, 1.5}, {"--mind 1.5", "between 0 and 1"}, StatusCode::usage},
        {{0, 1, 0.1}, {"--mind 0.1 removes all 5 individuals"}, StatusCode::invalid_input},
        {{0, 0.0, 1}, {"--geno 0 removes all 4 markers"}, StatusCode::invalid_input},
        {{0.45, 1, 1}, {"--maf 0.45 removes all 4 markers"}, StatusCode::invalid_input},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.expect[0]);
        g = s;
        Status st = apply_filters(r.o, &g, &report);
        EXPECT_EQ(st.code(), r.code);
        EXPECT_THAT(st.message(), HasAll(r.expect));
        EXPECT_TRUE(g == s);  // untouched
    }
}
