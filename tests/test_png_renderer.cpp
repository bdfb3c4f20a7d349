// The report's PNGs come from the renderer program, found at one place
// beside tarnix (libexec/tarnix/tarnix-svg2png in the build tree's top or
// under an installation's prefix), never on PATH. An installed layout
// renders the same bytes as the build tree; a renderer that is missing or
// fails ends the run with a message naming the PNG, status 1.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_data.h"
#include "harness.h"

namespace {

namespace fs = std::filesystem;

const std::string kBuildTop = fs::path(TARNIX_BIN).parent_path().string();
const std::string kRenderer = kBuildTop + "/libexec/tarnix/tarnix-svg2png";

void install_program(const std::string &from, const std::string &to)
{
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all);
}

void write_script(const TempDir &dir, const std::string &name, const std::string &body)
{
    fs::create_directories(fs::path(dir.file(name)).parent_path());
    dir.write(name, "#!/bin/sh\n" + body);
    chmod(dir.file(name).c_str(), 0755);
}

const std::vector<std::string> kReportRun = {"--bfile", "../data", "--K", "2", "--max-iter", "3", "--report", "--out",
                                             "o"};

TEST(PngRenderer, AnInstalledLayoutRendersTheBuildTreesBytes)
{
    TempDir dir;
    write_two_population_bed(dir.file("data"), 30, 200);
    fs::create_directory(dir.file("built"));
    const RunResult built = run_in(dir.file("built"), TARNIX_BIN, kReportRun);
    ASSERT_EQ(built.status, 0) << built.err;
    // PREFIX/bin/tarnix finds PREFIX/libexec/tarnix/tarnix-svg2png.
    install_program(TARNIX_BIN, dir.file("prefix/bin/tarnix"));
    install_program(kRenderer, dir.file("prefix/libexec/tarnix/tarnix-svg2png"));
    fs::create_directory(dir.file("run"));
    const RunResult installed = run_in(dir.file("run"), dir.file("prefix/bin/tarnix"), kReportRun);
    ASSERT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(dir.read("run/o.admixture.png"), dir.read("built/o.admixture.png"));
    EXPECT_EQ(dir.read("run/o.admixture.svg"), dir.read("built/o.admixture.svg"));
}

TEST(PngRenderer, AMissingOrFailingRendererIsAMessage)
{
    TempDir dir;
    write_two_population_bed(dir.file("data"), 30, 200);
    install_program(TARNIX_BIN, dir.file("prefix/bin/tarnix"));
    // A renderer on PATH is never the one run.
    write_script(dir, "path/tarnix-svg2png", "exit 0\n");
    const std::string path_before = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    struct Case {
        const char *name;
        const char *script;  // the renderer put in the prefix, or null for none
        std::string message;
    };
    const std::vector<Case> cases = {
        {"missing", nullptr,
         "tarnix: o.admixture.png: cannot be rendered: the PNG renderer is not installed (no "
         "libexec/tarnix/tarnix-svg2png in " + fs::canonical(dir.file("prefix/bin")).string()},
        {"failing", "echo broken >&2; exit 1\n",
         "tarnix: out of memory while rendering o.admixture.png (the renderer " + fs::canonical(dir.path()).string() +
             "/prefix/libexec/tarnix/tarnix-svg2png ended with exit status 1 and 0 bytes of reply)"},
        {"crashing", "kill -SEGV $$\n",
         "tarnix: out of memory while rendering o.admixture.png (the renderer ended by signal"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.file("prefix/libexec"));
        if (c.script != nullptr) write_script(dir, "prefix/libexec/tarnix/tarnix-svg2png", c.script);
        fs::remove_all(dir.file("run"));
        fs::create_directory(dir.file("run"));
        setenv("PATH", (dir.file("path") + ":" + path_before).c_str(), 1);
        const RunResult r = run_in(dir.file("run"), dir.file("prefix/bin/tarnix"), kReportRun);
        setenv("PATH", path_before.c_str(), 1);
        EXPECT_FALSE(r.signaled);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.file("run/o.admixture.png")));
    }
}

}  // namespace
