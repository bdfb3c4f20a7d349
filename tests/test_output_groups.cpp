// The fast mode's output files as groups (a fit's Q, P and log; a K's files;
// the summary and report) when the run around them fails: a write, flush,
// link, rename or removal that fails (strace injects the error) or a kill at
// that very call, a symbolic link planted where a temporary would go, a
// second run on the same --out. Each leaves the earlier group whole or the
// new one whole, and a kill in the middle of a replacement leaves a marker
// that readers refuse.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine_data.h"
#include "external_tools.h"
#include "harness.h"
#include "output_set.h"

namespace {

using Files = std::map<std::string, std::string>;

void write_data(const TempDir &d, int64_t individuals, int64_t markers)
{
    write_two_population_bed(d.file("data"), individuals, markers);
}

bool is_input(const std::string &name) { return name.rfind("data.", 0) == 0 || name == "trace.txt"; }

// Every file of the run's folder but the inputs, with its bytes.
Files outputs(const TempDir &d)
{
    Files f;
    for (const std::string &name : d.list())
        if (!is_input(name)) f[name] = d.read(name);
    return f;
}

// The folder holding exactly `files` beside the inputs.
void restore(const TempDir &d, const Files &files)
{
    for (const std::string &name : d.list())
        if (!is_input(name)) unlink(d.file(name).c_str());
    for (const auto &f : files) d.write(f.first, f.second);
}

// What the marker of a group says: "complete" with the files it records
// (name -> digest), "incomplete", or "none" (no marker or no record).
struct GroupState {
    std::string state;
    std::map<std::string, std::string> files;
};

GroupState group_state(const TempDir &d, const std::string &marker)
{
    GroupState g{"none", {}};
    if (!d.exists(marker)) return g;
    std::istringstream in(d.read(marker));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("output set: complete;", 0) == 0) g.state = "complete";
        if (line.rfind("output set: incomplete;", 0) == 0) g.state = "incomplete";
        if (line.rfind("output file: ", 0) == 0) {
            const size_t sp = line.rfind(" sha256:");
            g.files[line.substr(13, sp - 13)] = line.substr(sp + 8);
        }
    }
    return g;
}

// Empty when the group completed by `marker` is whole: recorded complete,
// each file it names present with the recorded digest.
std::string broken_part(const TempDir &d, const std::string &marker)
{
    const GroupState g = group_state(d, marker);
    if (g.state != "complete") return marker + " says " + g.state;
    for (const auto &f : g.files) {
        if (!d.exists(f.first)) return f.first + " is missing";
        if (tarnix::sha256_hex(d.read(f.first)) != f.second) return f.first + " is not the file " + marker + " records";
    }
    return "";
}

// Runs tarnix under strace with `strace_args`.
RunResult run_traced(const TempDir &d, const std::vector<std::string> &strace_args,
                     const std::vector<std::string> &args)
{
    // LeakSanitizer cannot run under ptrace; the sanitizer build's other
    // checks stay on in the traced run, and its leak check in the others.
    const char *asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> all = {"-E", std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                                              ":detect_leaks=0"};
    all.insert(all.end(), strace_args.begin(), strace_args.end());
    all.push_back(TARNIX_BIN);
    all.insert(all.end(), args.begin(), args.end());
    return run_in(d.path(), find_tool("strace"), all);
}

// One call of the run's own file operations: the syscall and its number
// among the main thread's calls of that syscall (strace counts them so).
struct Call {
    std::string syscall;
    int nth;
    std::string text;
};

// The calls of the output phase (from the first temporary on) that act on
// the outputs: writes to temporaries (not to the terminal, nor a library's
// own pipes), opens of temporaries and of the folder, and every fsync,
// link, rename and unlink.
std::vector<Call> output_calls(const TempDir &d, const std::vector<std::string> &args)
{
    const RunResult r = run_traced(
        d, {"-f", "-qq", "-o", d.file("trace.txt"), "-e", "trace=write,fsync,link,rename,unlink,openat,close"}, args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream in(d.file("trace.txt"));
    std::string line, main_pid;
    std::map<std::string, int> count;
    std::set<std::string> temp_fds;
    std::vector<Call> calls;
    bool outputs = false;
    const std::regex call_re("^([0-9]+) +([a-z]+)\\(([0-9]*)(.*)$"), result_re(".*= ([0-9]+)$");
    std::smatch m, res;
    while (std::getline(in, line)) {
        if (!std::regex_match(line, m, call_re)) continue;
        if (main_pid.empty()) main_pid = m[1];
        const std::string sys = m[2], fd = m[3], rest = m[3].str() + m[4].str();
        if (sys == "close") temp_fds.erase(fd);
        if (m[1] != main_pid || sys == "close") continue;
        const int nth = ++count[sys];
        const bool temp = sys == "openat" && rest.find(".tmp-") != std::string::npos;
        if (temp && std::regex_match(line, res, result_re)) temp_fds.insert(res[1]);
        outputs = outputs || temp;
        if (!outputs) continue;
        if (sys == "write" && temp_fds.count(fd) == 0) continue;
        if (sys == "openat" && !temp && rest.find("\".\"") == std::string::npos) continue;
        calls.push_back({sys, nth, sys + "(" + rest.substr(0, 60)});
    }
    return calls;
}

// A run over an earlier one's files, failed or killed at each of the new
// run's file operations in turn: every group is then the earlier one or the
// new one, whole (or, after a kill, says it is incomplete), and a failure
// leaves none of its temporaries.
struct Group {
    std::string marker;
    // The summary and report of an earlier analysis go as the first new
    // K replaces the files they describe; their digests (of the summary's
    // seconds) differ from one run to the next, so only the group's being
    // whole is checked.
    bool summary = false;
};

void check_every_failure(const std::vector<std::string> &earlier, const std::vector<std::string> &later,
                         const std::vector<Group> &groups)
{
    if (find_tool("strace").empty()) FAIL() << "strace is not installed (scripts/setup.sh installs it)";
    TempDir d;
    write_data(d, 40, 600);
    ASSERT_EQ(run_tarnix(d, earlier).status, 0);
    const Files old_files = outputs(d);
    std::map<std::string, GroupState> old_groups, new_groups;
    for (const Group &g : groups) {
        ASSERT_EQ(broken_part(d, g.marker), "");
        old_groups[g.marker] = group_state(d, g.marker);
    }
    const RunResult probe = run_traced(d, {"-qq", "-o", "/dev/null", "true"}, {});
    if (probe.status != 0 && probe.err.find("ptrace") != std::string::npos)
        GTEST_SKIP() << "no ptrace here: " << probe.err;
    ASSERT_EQ(run_tarnix(d, later).status, 0);
    for (const Group &g : groups) {
        ASSERT_EQ(broken_part(d, g.marker), "");
        new_groups[g.marker] = group_state(d, g.marker);
    }
    ASSERT_NE(new_groups[groups[0].marker].files, old_groups[groups[0].marker].files)
        << "the later run must write other files";
    restore(d, old_files);
    const std::vector<Call> calls = output_calls(d, later);
    ASSERT_GT(calls.size(), 10u);
    std::set<std::string> kinds;
    for (const Call &c : calls) {
        kinds.insert(c.syscall);
        for (const char *action : {"error=EIO", "signal=KILL"}) {
            // A kill before the first rename is one before any file changed.
            if (std::string(action) == "signal=KILL" && c.syscall != "rename" && c.syscall != "unlink" &&
                c.syscall != "link")
                continue;
            SCOPED_TRACE(c.text + " " + action + " (call " + std::to_string(c.nth) + ")");
            restore(d, old_files);
            const std::string inject = c.syscall + ":" + action + ":when=" + std::to_string(c.nth);
            const RunResult r = run_traced(d, {"-qq", "-o", "/dev/null", "-e", "trace=" + c.syscall, "-e",
                                               "inject=" + inject},
                                           later);
            const bool killed = std::string(action) == "signal=KILL";
            if (killed) {
                EXPECT_TRUE(r.status == 128 + SIGKILL || r.status == 137 || r.status == 0) << r.status << r.err;
            } else {
                EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
                if (r.status == 1) {
                    EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r.err;
                }
                // Only the file whose removal failed may be left.
                int left = 0;
                for (const std::string &name : d.list())
                    left += name.find(".tmp-") != std::string::npos || name == "res.lock";
                EXPECT_LE(left, c.syscall == "unlink" ? 1 : 0) << "temporaries or the lock are left";
            }
            for (const Group &group : groups) {
                const std::string &m = group.marker;
                const GroupState g = group_state(d, m);
                if (killed && g.state == "incomplete") continue;
                if (group.summary && !d.exists(m)) continue;
                EXPECT_EQ(broken_part(d, m), "") << m;
                if (group.summary) continue;
                EXPECT_TRUE(g.files == old_groups[m].files || g.files == new_groups[m].files)
                    << m << " records neither the earlier nor the new files";
                if (r.status == 0 && !killed) {
                    EXPECT_EQ(g.files, new_groups[m].files) << m;
                }
            }
        }
    }
    // The table reached every kind of step.
    for (const char *k : {"openat", "write", "fsync", "link", "rename", "unlink"})
        EXPECT_EQ(kinds.count(k), 1u) << k << " never injected";
}

TEST(OutputGroups, EveryFailedStepOfASingleFitLeavesAWholeGroup)
{
    const std::vector<std::string> base = {"--bfile", "data", "--K", "2", "--threads", "1", "--out", "res"};
    std::vector<std::string> earlier = base, later = base;
    earlier.insert(earlier.end(), {"--seed", "1"});
    later.insert(later.end(), {"--seed", "2"});
    check_every_failure(earlier, later, {{"res.2.log"}});
}

TEST(OutputGroups, EveryFailedStepOfAnAnalysisLeavesWholeGroups)
{
    // Two K with the report: three groups, the report's last.
    const std::vector<std::string> base = {"--bfile", "data", "--K", "1-2", "--threads", "1", "--out", "res"};
    std::vector<std::string> earlier = base, later = base;
    earlier.insert(earlier.end(), {"--seed", "1"});
    later.insert(later.end(), {"--seed", "2"});
    check_every_failure(earlier, later, {{"res.2.log"}, {"res.1.log"}, {"res.report.html", true}});
}

// Starts tarnix in `d` with stdout and stderr to files there and returns
// its process id once it reports its first iteration.
pid_t start_fit(const TempDir &d, const std::vector<std::string> &args)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(d.path().c_str()) != 0) _exit(126);
        const int out = open("first.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char *> argv{const_cast<char *>(TARNIX_BIN)};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(TARNIX_BIN, argv.data());
        _exit(127);
    }
    for (int waited = 0; waited < 6000; ++waited) {
        std::ifstream f(d.file("first.out"));
        std::stringstream ss;
        ss << f.rdbuf();
        if (ss.str().find("\niter ") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
}

// A second run on a prefix another run holds refuses, naming the holder,
// and writes nothing; once the holder is killed the prefix is free again.
TEST(OutputGroups, ASecondRunOnTheSamePrefixRefusesWhileTheFirstHoldsIt)
{
    TempDir d;
    write_data(d, 200, 4000);
    const pid_t first = start_fit(d, {"--bfile", "data", "--K", "3", "--threads", "1", "--tol", "0", "--max-iter",
                                      "1000000", "--out", "res"});
    const std::vector<std::string> second = {"--bfile", "data", "--K", "2", "--threads", "1", "--max-iter", "3",
                                             "--out", "res"};
    const RunResult r = run_tarnix(d, second);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--out res: another run (process " + std::to_string(first) + ") is writing files of this "
                         "prefix and holds a lock on res.lock"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(d.exists("res.2.Q"));
    kill(first, SIGKILL);
    int status = 0;
    waitpid(first, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the first run ended by itself";
    EXPECT_TRUE(d.exists("res.lock")) << "a killed run cannot remove its lock's file";
    const RunResult after = run_tarnix(d, second);
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(broken_part(d, "res.2.log"), "");
    EXPECT_FALSE(d.exists("res.lock"));
}

// Symbolic links where the temporaries used to go (another user's, in a
// shared folder) are neither followed nor replaced; the outputs are files.
TEST(OutputGroups, LinksWhereTemporariesWentAreNeverFollowed)
{
    TempDir d;
    write_data(d, 40, 600);
    d.write("victim", "someone else's\n");
    const std::vector<std::string> planted = {"res.2.Q.tmp", "res.2.P.tmp", "res.2.log.tmp", "res.2.ckpt.tmp",
                                              "res.2.fopt.gz.tmp", "res.summary.tsv.tmp", "res.report.html.tmp"};
    for (const std::string &name : planted) ASSERT_EQ(symlink("victim", d.file(name).c_str()), 0);
    for (const std::vector<std::string> &run :
         {std::vector<std::string>{"--K", "2", "--checkpoint-every", "0", "--ngsadmix-names"}, {"--K", "1-2"}}) {
        std::vector<std::string> args = {"--bfile", "data", "--threads", "1", "--max-iter", "5", "--out", "res"};
        args.insert(args.end(), run.begin(), run.end());
        const RunResult r = run_tarnix(d, args);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(d.read("victim"), "someone else's\n");
    for (const char *out : {"res.2.Q", "res.2.P", "res.2.log", "res.2.fopt.gz", "res.report.html", "res.summary.tsv"}) {
        struct stat st;
        ASSERT_EQ(lstat(d.file(out).c_str(), &st), 0) << out;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << out << " is not a file of its own";
    }
    for (const std::string &name : planted) {
        struct stat st;
        EXPECT_EQ(lstat(d.file(name).c_str(), &st), 0) << name << ", not the run's, is gone";
    }
}

// --project and --init-p read a P only from a whole group: one from a
// group whose log records another P, or whose replacement was killed part
// way, is refused by name; a P no log of this program names is read.
TEST(OutputGroups, ReadersRefuseAMixedOrIncompleteGroup)
{
    if (find_tool("strace").empty()) FAIL() << "strace is not installed (scripts/setup.sh installs it)";
    TempDir d;
    write_data(d, 40, 600);
    const std::vector<std::string> fit = {"--bfile", "data", "--K", "2", "--threads", "1", "--out", "res"};
    std::vector<std::string> first = fit, second = fit;
    first.insert(first.end(), {"--seed", "1"});
    second.insert(second.end(), {"--seed", "2"});
    ASSERT_EQ(run_tarnix(d, first).status, 0);
    const Files earlier = outputs(d);
    ASSERT_EQ(run_tarnix(d, second).status, 0);
    const std::string other_p = d.read("res.2.P");
    auto read_p = [&d](const char *flag, const std::string &file) {
        return run_tarnix(d, {"--bfile", "data", "--K", "2", "--threads", "1", "--max-iter", "2", flag, file,
                              "--out", "proj"});
    };
    for (const char *flag : {"--project", "--init-p"}) {
        SCOPED_TRACE(flag);
        EXPECT_EQ(read_p(flag, "res.2.P").status, 0);
        d.write("ref.P", other_p);
        EXPECT_EQ(read_p(flag, "ref.P").status, 0) << "a P no log names";

        restore(d, earlier);
        d.write("res.2.P", other_p);
        RunResult r = read_p(flag, "res.2.P");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("res.2.P: not the file res.2.log records (its SHA-256 differs)"), std::string::npos)
            << r.err;

        // Killed at its third rename (the P's): the log already says
        // "incomplete", the Q is the new one, the P still the earlier one.
        restore(d, earlier);
        r = run_traced(d, {"-qq", "-o", "/dev/null", "-e", "trace=rename", "-e", "inject=rename:signal=KILL:when=3"},
                       second);
        ASSERT_EQ(r.status, 128 + SIGKILL) << r.err;
        EXPECT_NE(d.read("res.2.Q"), earlier.at("res.2.Q"));
        EXPECT_EQ(d.read("res.2.P"), earlier.at("res.2.P"));
        r = read_p(flag, "res.2.P");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("res.2.P: res.2.log says the run that wrote this set of files was stopped while "
                             "replacing it"),
                  std::string::npos)
            << r.err;
        // The next run on the prefix makes it whole again and removes the
        // killed run's temporaries and kept links.
        ASSERT_EQ(run_tarnix(d, second).status, 0);
        EXPECT_EQ(broken_part(d, "res.2.log"), "");
        for (const std::string &name : d.list())
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name << ", the killed run's, is left";
    }
}

}  // namespace
