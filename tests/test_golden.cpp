// The bundled example runs, compared byte for byte with the outputs frozen in
// tests/golden/ (every file written, standard output and standard error).
// Both examples fix their seed, so no line depends on the clock. Any change
// to the classic program's numbers, messages or files fails here first.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> files_in(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class GoldenRun : public ::testing::TestWithParam<const char *> {};

TEST_P(GoldenRun, EveryOutputMatchesTheFrozenOne)
{
    const std::string name = GetParam();
    const std::string example = std::string(TARNIX_SOURCE_DIR) + "/example/";
    const std::string golden = std::string(TARNIX_SOURCE_DIR) + "/tests/golden/" + name + "/";
    TempDir dir;
    const std::vector<std::string> inputs = files_in(example);
    for (const std::string &f : inputs) dir.write(f, slurp(example + f));

    RunResult r = run_tarnix(dir, {name + ".par"});
    ASSERT_EQ(r.status, 0) << r.err;

    // The run writes exactly the golden files, besides its inputs.
    std::vector<std::string> written;
    for (const std::string &f : dir.list())
        if (std::find(inputs.begin(), inputs.end(), f) == inputs.end()) written.push_back(f);
    std::vector<std::string> expected;
    for (const std::string &f : files_in(golden))
        if (f != "stdout.txt" && f != "stderr.txt") expected.push_back(f);
    EXPECT_EQ(written, expected);

    EXPECT_EQ(r.out, slurp(golden + "stdout.txt"));
    EXPECT_EQ(r.err, slurp(golden + "stderr.txt"));
    for (const std::string &f : expected) EXPECT_EQ(dir.read(f), slurp(golden + f)) << f;
}

INSTANTIATE_TEST_SUITE_P(Examples, GoldenRun, ::testing::Values("demo", "demo-supervised"),
                         [](const ::testing::TestParamInfo<const char *> &p) {
                             std::string n = p.param;
                             for (char &c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
