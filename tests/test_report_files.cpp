// The report's small file-level pieces: population labels with their
// errors, escaping of users' names, and whole-or-nothing file writes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "atomic_file.h"
#include "harness.h"
#include "markup.h"
#include "population_labels.h"

using namespace tarnix;

TEST(PopulationLabels, ReadsLabelsInDataOrder)
{
    TempDir dir;
    // The file lists f2 before f1, so a reader that kept file order would return YRI first. The
    // header, the blank line, the carriage return and the mixed separators must not disturb the
    // match.
    dir.write("l.txt", "# FID IID POP\n\nf2 b   YRI\r\nf1 a\tCEU\n");
    std::vector<std::string> pops;
    const Status st = read_population_labels(dir.file("l.txt"), {{"f1", "a"}, {"f2", "b"}}, &pops);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(pops, (std::vector<std::string>{"CEU", "YRI"}));
    EXPECT_EQ(populations_from_fid({{"f1", "a"}, {"f2", "b"}}), (std::vector<std::string>{"f1", "f2"}));
}

TEST(PopulationLabels, ErrorsNameFileLineAndIndividual)
{
    const std::vector<IndividualId> ids = {{"f1", "a"}, {"f2", "b"}};
    struct Case {
        std::string text, expect;
    } cases[] = {
        {"f1 a CEU\nf2 b\n", "l.txt, line 2: expected 3 fields (FID IID POP), found 2"},
        {"f1 a CEU\nf9 z YRI\n", "l.txt, line 2: individual f9 z is not in the genotype data"},
        {"f1 a CEU\nf1 a CEU\n", "l.txt, line 2: individual f1 a is listed twice"},
        {"f1 a CEU\n", "l.txt: individual f2 b of the genotype data has no line"},
        {"CEU\nYRI\nCEU\nYRI\n", "l.txt: 4 lines name no individual of the data, so they are read as one population per "
                             "individual in the order of the .fam, which needs 2 lines (or one more for a header)"},
        {"f8 y CEU\nf9 z YRI\n", "l.txt, line 1: individual f8 y is not in the genotype data"},
        // "IID POP" lines whose IIDs match nobody were read as one
        // population per individual.
        {"y CEU\nz YRI\n", "l.txt, line 1: individual y is not in the genotype data (no line's first field is an IID "
                           "of the .fam, read as 'IID POP')"},
        {"f1\ta\tCEU\nf2\tb\tYRI\tx\n", "l.txt, line 2: expected 3 fields (FID IID POP), found 4"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        dir.write("l.txt", c.text);
        std::vector<std::string> pops = {"unchanged"};
        const Status st = read_population_labels(dir.file("l.txt"), ids, &pops);
        EXPECT_EQ(st.code(), StatusCode::invalid_input);
        EXPECT_EQ(st.message(), dir.file(c.expect)) << c.text;
        EXPECT_EQ(pops, std::vector<std::string>{"unchanged"});
    }
    std::vector<std::string> pops;
    TempDir dir;
    EXPECT_EQ(read_population_labels(dir.file("none.txt"), ids, &pops).code(), StatusCode::io_error);
}

TEST(PopulationLabels, ReadsEachLayoutWithHeadersTabsAndSpaces)
{
    // With three individuals, a one-column file has three lines, or four when the first is a
    // header. The files that name individuals list them out of order, and "Han Chinese" must come
    // back as one label even where spaces also separate the columns.
    const std::vector<IndividualId> ids = {{"f1", "a"}, {"f2", "b"}, {"f3", "c"}};
    const std::vector<std::string> han = {"Han Chinese", "YRI", "Han Chinese"};
    struct Case {
        const char *what, *text;
        std::vector<std::string> expect;
    } cases[] = {
        {"one column in .fam order", "CEU\nYRI\nCEU\n", {"CEU", "YRI", "CEU"}},
        {"one column under a header", "population\nCEU\nYRI\nCEU\n", {"CEU", "YRI", "CEU"}},
        {"one column, names with spaces", "Han Chinese\r\nYRI\n  Han Chinese \n", han},
        {"three columns under a header", "FID IID POP\nf3 c Han Chinese\nf1 a Han Chinese\nf2 b YRI\n", han},
        {"three columns, tabs", "f3\tc\tHan Chinese\nf2\tb\tYRI\nf1\ta\tHan Chinese\n", han},
        {"IID POP, tabs and a header", "IID\tPOP\nb\tYRI\na\tHan Chinese\nc\tHan Chinese\n", han},
    };
    for (const Case &c : cases) {
        TempDir dir;
        dir.write("l.txt", c.text);
        std::vector<std::string> pops;
        const Status st = read_population_labels(dir.file("l.txt"), ids, &pops);
        ASSERT_TRUE(st.ok()) << c.what << ": " << st.message();
        EXPECT_EQ(pops, c.expect) << c.what;
    }
    // Lines of individuals a filter removed are skipped in files that name
    // them; a one-column file names no one, so it cannot be matched then.
    TempDir dir;
    dir.write("three.txt", "f1 a X\nf9 gone Y\nf2 b Z\nf3 c X\n");
    // Four lines for three individuals would also fit a header "X" followed by three labels. Once
    // a filter has removed someone that reading could shift every label, so the file must be
    // refused.
    dir.write("one.txt", "X\nY\nZ\nX\n");
    std::vector<std::string> pops;
    // The last argument lists the removed individuals. Without it the f9 line would be an error,
    // as in the test above.
    ASSERT_TRUE(read_population_labels(dir.file("three.txt"), ids, &pops, {{"f9", "gone"}}).ok());
    EXPECT_EQ(pops, (std::vector<std::string>{"X", "Z", "X"}));
    const Status one = read_population_labels(dir.file("one.txt"), ids, &pops, {{"f9", "gone"}});
    EXPECT_EQ(one.code(), StatusCode::invalid_input);
    EXPECT_NE(one.message().find("give 'FID IID POP' lines instead"), std::string::npos) << one.message();
}

// plink's VCF export names samples FID_IID; the study's FID IID POP file
// then matches by the pasted name, FIDs with underscores included. A pair
// two samples could be, or no sample, is an error that names the cause.
TEST(PopulationLabels, FidIidPairsMatchVcfSamplesNamedFidUnderscoreIid)
{
    const std::vector<IndividualId> vcf = {{"2431_NA19916", "2431_NA19916"}, {"fam_1_NA1", "fam_1_NA1"},
                                           {"2424_NA19835", "2424_NA19835"}};
    TempDir dir;
    dir.write("l.txt", "FID IID POP\n2424 NA19835 ASW\n2431 NA19916 ASW\nfam_1 NA1 CEU\n");
    std::vector<std::string> pops;
    Status st = read_population_labels(dir.file("l.txt"), vcf, &pops);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(pops, (std::vector<std::string>{"ASW", "CEU", "ASW"}));
    // Removed by a filter under its pasted name: its line is skipped.
    st = read_population_labels(dir.file("l.txt"), {vcf[0], vcf[1]}, &pops, {vcf[2]});
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(pops, (std::vector<std::string>{"ASW", "CEU"}));

    // a_b_c is both (a, b_c) and (a_b, c): beside a sample with the exact
    // pair (a, b_c), the pair a_b c can only be the pasted one.
    const std::vector<IndividualId> two = {{"a_b_c", "a_b_c"}, {"a", "b_c"}};
    dir.write("two.txt", "a b_c X\na_b c Y\n");
    st = read_population_labels(dir.file("two.txt"), two, &pops);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(pops, (std::vector<std::string>{"Y", "X"}));

    dir.write("miss.txt", "2431 NA19916 ASW\n9999 NA0 ASW\n2424 NA19835 ASW\n");
    st = read_population_labels(dir.file("miss.txt"), vcf, &pops);
    EXPECT_EQ(st.code(), StatusCode::invalid_input);
    EXPECT_NE(st.message().find("line 2: individual 9999 NA0 is not in the genotype data (the genotype data name "
                                "each individual by one ID"),
              std::string::npos)
        << st.message();
    EXPECT_NE(st.message().find("match a sample named FID_IID"), std::string::npos) << st.message();
}

// The same 30 individuals get three kinds of family ID: two families of 15, then 15 families of
// two (i / 2 pairs neighbours), then a family each. Only the first kind counts as populations.
TEST(PopulationLabels, FamilyIdsGroupOnlyWhenTheyNamePopulations)
{
    std::vector<IndividualId> pops, trios, vcf;
    for (int i = 0; i < 30; i++) {
        const std::string iid = "i" + std::to_string(i);
        pops.push_back({i < 15 ? "CEU" : "YRI", iid});
        trios.push_back({"fam" + std::to_string(i / 2), iid});
        vcf.push_back({iid, iid});
    }
    const FidGrouping p = group_by_fid(pops), t = group_by_fid(trios), v = group_by_fid(vcf);
    EXPECT_TRUE(p.grouped);
    EXPECT_EQ(p.populations, populations_from_fid(pops));
    EXPECT_EQ(p.families, 2u);
    for (const FidGrouping &g : {t, v}) {
        EXPECT_FALSE(g.grouped);
        // Ungrouped data still gets one entry per individual, each empty, so the vector stays
        // parallel to the individuals.
        EXPECT_EQ(g.populations, std::vector<std::string>(30, ""));
    }
    EXPECT_EQ(t.families, 15u);
    EXPECT_EQ(v.families, 30u);
}

TEST(Markup, EscapesEveryMarkupCharacter)
{
    EXPECT_EQ(escape_markup("<script>alert(1)</script>"), "&lt;script&gt;alert(1)&lt;/script&gt;");
    EXPECT_EQ(escape_markup("A&B \"q\" 'a'"), "A&amp;B &quot;q&quot; &#39;a&#39;");
    EXPECT_EQ(escape_markup(std::string("a\x01" "b\tc", 5)), "a\xEF\xBF\xBD" "b\tc");
    EXPECT_EQ(escape_markup("Yorùbá"), "Yorùbá");  // UTF-8 passes through
    // Bidirectional overrides and isolates would reorder the text after a
    // label; other characters of the same block stay.
    EXPECT_EQ(escape_markup("CEU\u202Eevil\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069 x"), "CEUevil x");
    EXPECT_EQ(escape_markup("a\u2014b\u2026\u200E"), "a\u2014b\u2026\u200E");
    EXPECT_EQ(svg_number(12.0), "12");
    EXPECT_EQ(svg_number(0.125), "0.13");
    EXPECT_EQ(svg_number(-3.5), "-3.5");
    EXPECT_EQ(svg_number(-0.001), "0");
}

TEST(AtomicWrite, ReplacesWholeFileOrLeavesItAlone)
{
    TempDir dir;
    dir.write("out.txt", "old");
    ASSERT_TRUE(write_file_atomically(dir.file("out.txt"), "new content\n").ok());
    EXPECT_EQ(dir.read("out.txt"), "new content\n");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"out.txt"});  // no temporary left behind

    // The error has to name the target the caller asked for.
    const Status st = write_file_atomically(dir.file("no-such-dir/out.txt"), "x");
    EXPECT_EQ(st.code(), StatusCode::io_error);
    EXPECT_NE(st.message().find(dir.file("no-such-dir/out.txt")), std::string::npos) << st.message();

    // A read-only directory: the old file stays as it was.
    if (geteuid() != 0) {
        // Mode 0500 forbids creating or renaming entries, but out.txt itself stays writable. An
        // overwrite in place would therefore succeed, and only a writer that needs a new file in
        // the directory fails. Root bypasses these permission bits, hence the check on the user
        // ID.
        chmod(dir.path().c_str(), 0500);
        // EXPECT and not ASSERT: a fatal failure would return before the mode is restored, and
        // entries of a read-only directory cannot be deleted.
        EXPECT_FALSE(write_file_atomically(dir.file("out.txt"), "newer").ok());
        chmod(dir.path().c_str(), 0700);
        EXPECT_EQ(dir.read("out.txt"), "new content\n");
    }
}

// EIGENSOFT's .ind gives its third column, matched by IID, whatever the
// data's FIDs (a .bed beside it keeps them, convertf drops them); its sex
// column would otherwise be read as part of the name.
TEST(PopulationLabels, ReadsAnEigensoftIndsPopulationColumn)
{
    const std::vector<IndividualId> ids = {{"f1", "a"}, {"b", "b"}, {"f3", "c"}};
    {
        TempDir dir;
        dir.write("p.ind", "   c F   YRI\r\na M CEU\n\nb\tU\tCEU\n");
        std::vector<std::string> pops;
        const Status st = read_population_labels(dir.file("p.ind"), ids, &pops);
        ASSERT_TRUE(st.ok()) << st.message();
        EXPECT_EQ(pops, (std::vector<std::string>{"CEU", "CEU", "YRI"}));
        // A filter's removed individual keeps its line.
        pops.clear();
        ASSERT_TRUE(read_population_labels(dir.file("p.ind"), {{"f1", "a"}, {"f3", "c"}}, &pops, {{"b", "b"}}).ok());
        EXPECT_EQ(pops, (std::vector<std::string>{"CEU", "YRI"}));
    }
    struct Case {
        std::string text, expect;
    } cases[] = {
        {"a M CEU\nb E CEU\nc F YRI\n", "p.ind, line 2: expected an EIGENSOFT .ind line (ID sex population, the sex M, "
                                        "F or U)"},
        {"a M CEU\nb U\nc F YRI\n", "p.ind, line 2: expected an EIGENSOFT .ind line (ID sex population, the sex M, F "
                                    "or U)"},
        {"a M CEU\nz U CEU\nc F YRI\n", "p.ind, line 2: individual z is not in the genotype data"},
        {"a M CEU\nc F YRI\n", "p.ind: individual b b of the genotype data has no line"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        dir.write("p.ind", c.text);
        std::vector<std::string> pops = {"unchanged"};
        const Status st = read_population_labels(dir.file("p.ind"), ids, &pops);
        EXPECT_EQ(st.code(), StatusCode::invalid_input);
        EXPECT_EQ(st.message(), dir.file(c.expect)) << c.text;
        EXPECT_EQ(pops, std::vector<std::string>{"unchanged"});
    }
}
