// --supervised from EIGENSOFT's .ind: its population column read as the
// .pop's lines, whole or for the listed populations, with one case per kind
// of bad value or file, and a run equal to the one with the same .pop.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_data.h"
#include "harness.h"
#include "input_testutil.h"
#include "pop_file.h"

using namespace tarnix;

TEST(PopFile, AnIndsPopulationsSuperviseWholeOrListed)
{
    TempDir d;
    d.write("s.ind", "a M YRI\n\nb F CEU\r\nc U MEX\nd M CEU\n");
    PopAssignment pa;
    Status st = read_pop_file(d.file("s.ind"), 4, &pa);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(pa.component, (std::vector<int>{0, 1, 2, 1}));
    EXPECT_EQ(pa.names, (std::vector<std::string>{"YRI", "CEU", "MEX"}));
    // Listed: components in the list's order, the others estimated.
    st = read_pop_file(d.file("s.ind") + ":CEU,YRI", 4, &pa);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(pa.component, (std::vector<int>{1, 0, -1, 0}));
    EXPECT_EQ(pa.names, (std::vector<std::string>{"CEU", "YRI"}));

    const struct {
        const char *suffix;
        size_t n;
        std::vector<std::string> expect;
    } cases[] = {
        {":CEU,JPT", 4, {"--supervised ", "s.ind:CEU,JPT: population 'JPT' is in no line of ", "s.ind"}},
        {":CEU,,YRI", 4, {"expected FILE.ind:POP,POP,..."}},
        {":", 4, {"expected FILE.ind:POP,POP,..."}},
        {":CEU,CEU", 4, {"population 'CEU' is listed twice"}},
        {"", 5, {"s.ind: expected 5 lines (one per individual), found 4"}},
        {":CEU", 3, {"s.ind, line 5: more lines than the 3 individuals"}},
    };
    for (const auto &c : cases) {
        st = read_pop_file(d.file("s.ind") + c.suffix, c.n, &pa);
        EXPECT_FALSE(st.ok()) << c.suffix;
        EXPECT_THAT(st.message(), HasAll(c.expect)) << c.suffix;
    }
    d.write("bad.ind", "a M YRI\nb CEU\n");
    st = read_pop_file(d.file("bad.ind"), 2, &pa);
    EXPECT_THAT(st.message(), HasAll({"bad.ind, line 2: expected 3 fields (ID sex population), found 2"}));
}

// A supervised run from the .ind's listed populations is the run from the
// .pop that says the same.
TEST(PopFile, SupervisedFromTheIndMatchesThePop)
{
    TempDir d;
    SimSettings s;
    s.individuals = 24;
    s.markers = 300;
    s.populations = 2;
    s.seed = 11;
    SimTruth truth;
    const GenotypeStore store = sim_store(s, &truth);
    write_bed(store, d.file("sim"));
    std::string ind, pop;
    const char *const names[3] = {"AAA", "BBB", "MIX"};
    for (size_t i = 0; i < store.individuals.size(); i++) {
        const char *p = names[i % 3];
        ind += store.individuals[i].iid + " U " + p + "\n";
        pop += std::string(i % 3 == 2 ? "-" : p) + "\n";
    }
    d.write("sim.ind", ind);
    d.write("sim.pop", pop);
    const RunResult want = run_tarnix(d, {"--bfile", "sim", "--K", "2", "--supervised", "sim.pop", "--out", "p"});
    ASSERT_EQ(want.status, 0) << want.err;
    const RunResult got =
        run_tarnix(d, {"--bfile", "sim", "--K", "2", "--supervised", "sim.ind:AAA,BBB", "--out", "i"});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(d.read("i.2.Q"), d.read("p.2.Q"));
    EXPECT_EQ(d.read("i.2.P"), d.read("p.2.P"));
    EXPECT_THAT(got.out, HasAll({"supervised: sim.ind:AAA,BBB: AAA=component 1 BBB=component 2"}));
}
