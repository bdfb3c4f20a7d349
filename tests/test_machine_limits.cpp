// The machine's limits as a run meets them: the CPUs a process may use
// (affinity mask, a control group's CPU quota) decide the default threads
// and bound the threads any front-end may start; memory or threads the
// system will not give end a run with "out of memory" and status 1, never
// a signal; a file read whole is looked at (its kind, its magic number)
// before it is read.
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_data.h"
#include "fit_options.h"
#include "harness.h"
#include "usable_cpus.h"
#include "sanitizer_build.h"


namespace {

void write_data(const TempDir &d, int64_t individuals, int64_t markers)
{
    write_two_population_bed(d.file("data"), individuals, markers);
}

// Binds the calling thread (and the processes it starts) to its first
// allowed CPU for the object's life.
class OneCpu {
  public:
    OneCpu()
    {
        CPU_ZERO(&saved_);
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; c++)
            if (CPU_ISSET(c, &saved_)) {
                CPU_SET(c, &one);
                break;
            }
        bound_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCpu() { sched_setaffinity(0, sizeof saved_, &saved_); }
    bool bound() const { return bound_; }

  private:
    cpu_set_t saved_;
    bool bound_ = false;
};

TEST(UsableCpus, QuotasRoundUpAndNoQuotaIsZero)
{
    struct Case {
        const char *text;
        int cpus;
    };
    for (const Case c : {Case{"max 100000", 0}, Case{"200000 100000", 2}, Case{"150000 100000", 2},
                         Case{"50000 100000", 1}, Case{"", 0}, Case{"junk", 0}, Case{"-1 100000", 0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tarnix::cpus_of_cpu_max(c.text), c.cpus);
    }
    EXPECT_EQ(tarnix::cpus_of_cfs_quota("-1", "100000"), 0);
    EXPECT_EQ(tarnix::cpus_of_cfs_quota("250000", "100000"), 3);
}

TEST(UsableCpus, TheSmallestQuotaOfTheGroupAndItsParentsCounts)
{
    TempDir d;
    auto dir = [&](const std::string &p) { mkdir(d.file(p).c_str(), 0755); };
    dir("job");
    dir("job/step");
    d.write("cpu.max", "max 100000\n");
    d.write("job/cpu.max", "300000 100000\n");
    d.write("job/step/cpu.max", "max 100000\n");
    EXPECT_EQ(tarnix::cgroup_cpu_quota("0::/job/step\n", d.path()), 3);
    EXPECT_EQ(tarnix::cgroup_cpu_quota("0::/\n", d.path()), 0);
    // cgroup v1: the cpu controller's folder, mounted alone or with cpuacct.
    dir("cpu,cpuacct");
    dir("cpu,cpuacct/slurm");
    d.write("cpu,cpuacct/slurm/cpu.cfs_quota_us", "150000\n");
    d.write("cpu,cpuacct/slurm/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(tarnix::cgroup_cpu_quota("4:memory:/slurm\n3:cpu,cpuacct:/slurm\n", d.path()), 2);
    EXPECT_EQ(tarnix::cgroup_cpu_quota("4:memory:/slurm\n", d.path()), 0);
}

TEST(UsableCpus, TheAffinityMaskDecidesTheDefaultThreadsAndTheLog)
{
    TempDir d;
    write_data(d, 40, 300);
    OneCpu one;
    ASSERT_TRUE(one.bound());
    EXPECT_EQ(tarnix::usable_cpus(), 1);
    EXPECT_EQ(tarnix::FitOptions{}.threads, 1);
    // A process started under the mask (as under taskset or a scheduler's
    // binding) runs one thread, and its log says why.
    const RunResult r = run_tarnix(d, {"--bfile", "data", "--K", "2", "--max-iter", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = d.read("data.2.log");
    EXPECT_NE(log.find("\nthreads: 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nCPUs: 1 this process may run on"), std::string::npos) << log;
}

TEST(ThreadCount, OneRuleBoundsEveryFrontEnd)
{
    const int most = tarnix::FitOptions::max_threads();
    EXPECT_EQ(most, std::min(tarnix::kMaxThreads, tarnix::kThreadsPerCpu * tarnix::usable_cpus()));
    EXPECT_TRUE(tarnix::check_thread_count(most).ok());
    for (int bad : {0, -3, most + 1, 100000}) {
        SCOPED_TRACE(bad);
        const tarnix::Status st = tarnix::check_thread_count(bad);
        EXPECT_EQ(st.code(), tarnix::StatusCode::usage);
        tarnix::FitOptions o;
        o.threads = bad;
        EXPECT_EQ(o.validate().code(), tarnix::StatusCode::usage);
    }
    // The command line applies the same bound, before reading anything.
    TempDir d;
    const RunResult r = run_tarnix(d, {"--bfile", "nowhere", "--K", "2", "--threads", std::to_string(most + 1)});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("--threads must be at most " + std::to_string(most)), std::string::npos) << r.err;
}

TEST(OutOfMemory, ThreadsThatCannotStartEndTheRunWithAMessage)
{
#ifdef TARNIX_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves its shadow memory first, so no address-space limit lets it start";
#endif
    TempDir d;
    write_data(d, 60, 400);
    // Each worker maps a stack of 8 MB and its own malloc arena: under a
    // 120 MB address space the program loads, reads and fits on one thread
    // (measured: 100 MB suffice), but 8 or more workers cannot start.
    const int threads = std::min(16, tarnix::FitOptions::max_threads());
    if (threads < 8) GTEST_SKIP() << "this process may run on one CPU only, so at most " << threads << " threads";
    for (const char *analysis : {"", " --cv 2"}) {
        SCOPED_TRACE(analysis);
        const std::string cmd = "ulimit -v 120000; exec '" TARNIX_BIN "' --bfile data --K 2 --max-iter 3 --threads " +
                                std::to_string(threads) + analysis;
        const RunResult r = run_in(d.path(), "/bin/sh", {"-c", cmd});
        EXPECT_FALSE(r.signaled) << r.err;
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("tarnix: out of memory"), std::string::npos) << r.err;
    }
}

// Files that never end (/dev/zero), block (a FIFO nobody writes) or are no
// data (a directory), given where a checkpoint, a labels file or a .fam is
// read whole: refused at once, naming the file and what it is.
TEST(SpecialFiles, AreRefusedByNameBeforeAnyIsRead)
{
    TempDir d;
    write_data(d, 40, 300);
    ASSERT_EQ(mkfifo(d.file("fifo").c_str(), 0600), 0);
    mkdir(d.file("folder").c_str(), 0755);
    for (const char *ext : {".bed", ".bim"}) ASSERT_EQ(symlink(d.file(std::string("data") + ext).c_str(), d.file(std::string("zero") + ext).c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", d.file("zero.fam").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<std::string> fit = {"--bfile", "data", "--K", "2"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = fit;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    for (const Case &c : {Case{with({"--resume", "/dev/zero"}), "/dev/zero: is a character device, not a regular checkpoint file"},
                          Case{with({"--resume", "fifo"}), "fifo: is a FIFO, not a regular checkpoint file"},
                          Case{with({"--resume", "folder"}), "folder: is a directory, not a regular checkpoint file"},
                          Case{{"--bfile", "data", "--K", "2,3", "--labels", "/dev/zero"}, "/dev/zero: is a character device, not a labels file"},
                          Case{{"--bfile", "zero", "--K", "2"}, "zero.fam: is a character device, not a text file"}}) {
        SCOPED_TRACE(c.message);
        // Bounded in time and memory: the old reading of a FIFO never
        // returned, and of /dev/zero grew until the machine had no memory.
#ifdef TARNIX_ASAN
        const char *limit = "";  // its shadow memory takes more address space than any limit here
#else
        const char *limit = "ulimit -v 4000000; ";
#endif
        std::vector<std::string> args = {"-c", std::string(limit) + "exec timeout 60 \"$0\" \"$@\"", TARNIX_BIN};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run_in(d.path(), "/bin/sh", args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("tarnix: " + c.message), std::string::npos) << r.err;
    }
}

// A large file that is no checkpoint is refused by its first bytes: under a
// memory limit far below its size the message is the checkpoint's, not an
// out-of-memory failure of reading it whole.
TEST(SpecialFiles, ALargeFileThatIsNoCheckpointIsNotReadWhole)
{
#ifdef TARNIX_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves its shadow memory first, so no address-space limit lets it start";
#endif
    TempDir d;
    write_data(d, 40, 300);
    d.write("big.ckpt", "not a checkpoint at all\n");
    ASSERT_EQ(truncate(d.file("big.ckpt").c_str(), off_t{1} << 30), 0);  // sparse: 1 GB that takes no disk
    const RunResult r = run_in(d.path(), "/bin/sh", {"-c", "ulimit -v 300000; exec '" TARNIX_BIN "' --bfile data --K 2 --resume big.ckpt"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("tarnix: big.ckpt: not a tarnix checkpoint"), std::string::npos) << r.err;
}

// librsvg, pango and fontconfig crash when refused memory or a thread
// (SIGSEGV, GLib's SIGTRAP under ulimit -v): the figure is rendered in a
// child process, and its crash ends the run with a message and status 1.
TEST(OutOfMemory, ARendererThatCrashesEndsTheRunWithAMessage)
{
    TempDir d;
    write_data(d, 40, 300);
    for (int sig : {SIGSEGV, SIGTRAP, SIGABRT}) {
        SCOPED_TRACE(sig);
        setenv("TARNIX_TEST_RENDERER_SIGNAL", std::to_string(sig).c_str(), 1);
        const RunResult r = run_tarnix(d, {"--bfile", "data", "--K", "2", "--max-iter", "3", "--report", "--out", "o"});
        unsetenv("TARNIX_TEST_RENDERER_SIGNAL");
        EXPECT_FALSE(r.signaled) << r.err;
        EXPECT_EQ(r.status, 1) << r.err;
        // (Under AddressSanitizer the child's crash is its exit status 86.)
        EXPECT_NE(r.err.find("tarnix: out of memory while rendering o.admixture.png (the renderer "), std::string::npos)
            << r.err;
    }
}

}  // namespace
