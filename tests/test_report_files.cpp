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

TEST(Markup, EscapesEveryMarkupCharacter)
{
    EXPECT_EQ(escape_markup("<script>alert(1)</script>"), "&lt;script&gt;alert(1)&lt;/script&gt;");
    EXPECT_EQ(escape_markup("A&B \"q\" 'a'"), "A&amp;B &quot;q&quot; &#39;a&#39;");
    EXPECT_EQ(escape_markup(std::string("a\x01" "b\tc", 5)), "a\xEF\xBF\xBD" "b\tc");
    EXPECT_EQ(escape_markup("Yorùbá"), "Yorùbá");  // UTF-8 passes through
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

    const Status st = write_file_atomically(dir.file("no-such-dir/out.txt"), "x");
    EXPECT_EQ(st.code(), StatusCode::io_error);
    EXPECT_NE(st.message().find(dir.file("no-such-dir/out.txt")), std::string::npos) << st.message();

    // A read-only directory: the old file stays as it was.
    if (geteuid() != 0) {
        chmod(dir.path().c_str(), 0500);
        EXPECT_FALSE(write_file_atomically(dir.file("out.txt"), "newer").ok());
        chmod(dir.path().c_str(), 0700);
        EXPECT_EQ(dir.read("out.txt"), "new content\n");
    }
}
