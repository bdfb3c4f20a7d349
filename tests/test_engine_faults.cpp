// The engine's run when its surroundings fail: a full file system, an
// output directory that is read-only or gone, and SIGTERM or SIGINT part
// way. Each ends with a non-zero status and a message, and leaves no output
// file of the run behind (none that could pass for a finished result).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine_data.h"
#include "harness.h"

namespace {

// PLINK files of a simulated data set under d/data.*.
void write_data(const TempDir &d, int64_t individuals, int64_t markers)
{
    write_two_population_bed(d.file("data"), individuals, markers);
}

// A tmpfs mounted on d/out for the object's lifetime (one page, or
// read-only and empty); mounted() is false where this process may not mount.
class OutFs {
  public:
    OutFs(const TempDir &d, bool read_only) : dir_(d.file("out"))
    {
        mounted_ = mkdir(dir_.c_str(), 0700) == 0 &&
                   mount("tmpfs", dir_.c_str(), "tmpfs", read_only ? MS_RDONLY : 0, "size=4k") == 0;
    }
    ~OutFs()
    {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

  private:
    std::string dir_;
    bool mounted_ = false;
};

// The entries of directory `dir`.
std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> v;
    if (DIR *dp = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(dp))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") v.push_back(e->d_name);
        closedir(dp);
    }
    std::sort(v.begin(), v.end());
    return v;
}

TEST(EngineFaults, OutputCannotBeWritten)
{
    struct Case {
        const char *what;
        int kind;  // 0: full file system, 1: read-only, 2: directory gone
        const char *reason;
        bool checkpoints = false;  // --checkpoint-every 0
    } cases[] = {
        {"full file system: Q fits, P does not", 0, "res.2.P: cannot write: No space left on device"},
        {"read-only directory", 1, "res.2.Q: cannot write: Read-only file system"},
        {"directory gone", 2, "res.2.Q: cannot write: No such file or directory"},
        // The first checkpoint (about 0.5 MB) stops the run before any output.
        {"full file system: the checkpoint does not fit", 0, "res.2.ckpt: cannot write: No space left on device",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        write_data(d, 40, 2000);  // Q about 700 bytes, P about 36 kB
        std::unique_ptr<OutFs> fs;
        if (c.kind < 2) {
            fs.reset(new OutFs(d, c.kind == 1));
            if (!fs->mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
        }
        std::vector<std::string> args = {"--bfile", "data", "--K", "2", "--threads", "1", "--max-iter", "3",
                                         "--out", "out/res"};
        if (c.checkpoints) args.insert(args.end(), {"--checkpoint-every", "0"});
        RunResult r = run_tarnix(d, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(entries(d.file("out")), std::vector<std::string>{}) << "files of the failed run are left";
    }
}

// Starts tarnix in `dir` with stdout and stderr to files there, sends `sig`
// once `ready` says so (by default once an iteration has been reported),
// and returns the wait status.
int interrupt_run(const TempDir &d, const std::vector<std::string> &args, int sig,
                  const std::function<bool()> &ready = {})
{
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(d.path().c_str()) != 0) _exit(126);
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> argv{const_cast<char *>(TARNIX_BIN)};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(TARNIX_BIN, argv.data());
        _exit(127);
    }
    // Waits for the first iteration line (the run is then in its fit); the
    // command line echoed above it holds "--max-iter ", so only a line that
    // starts with "iter " counts.
    auto iterating = [&d] {
        std::ifstream f(d.file("stdout.txt"));
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str().find("\niter ") != std::string::npos;
    };
    for (int waited = 0; waited < 6000; ++waited) {
        if (ready ? ready() : iterating()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(EngineFaults, SignalPartWayEndsTheRunWithAMessage)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        TempDir d;
        write_data(d, 200, 4000);
        const int status = interrupt_run(
            d, {"--bfile", "data", "--K", "3", "--threads", "1", "--tol", "0", "--max-iter", "1000000", "--out", "res"},
            sig);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended by itself before the signal";
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(d.read("stderr.txt"), std::string("tarnix: interrupted by ") +
                                            (sig == SIGINT ? "SIGINT" : "SIGTERM") + " before the run finished\n");
        for (const std::string &name : entries(d.path()))
            EXPECT_EQ(name.rfind("res.", 0), std::string::npos) << name << " is left";
    }
}

// An analysis across K stopped part way keeps every K it finished, each
// with all of its files, and nothing of the others; files an earlier
// analysis left for a finished K (more repeats) are gone, the summary
// lists what was done, and PREFIX.log says which K are complete. With
// cross-validation on two threads the stop comes while K = 2's folds are
// refitted beside K = 3's run.
TEST(EngineFaults, InterruptedAnalysisKeepsTheFinishedK)
{
    struct Case {
        std::vector<std::string> flags;
        std::vector<std::string> stale;  // an earlier analysis's repeats of K = 1
        std::vector<std::string> kept;   // of K = 1
        long summary_lines;              // the header and K = 1's runs
    };
    const Case cases[] = {
        {{"--reps", "2", "--threads", "1"},
         {"res.1.r3.Q"},
         {"res.1.Q", "res.1.P", "res.1.aligned.Q", "res.1.log", "res.1.r1.Q", "res.1.r2.P", "res.1.r2.aligned.Q"},
         3},
        {{"--cv", "3", "--threads", "2"}, {"res.1.r1.Q", "res.1.r2.Q"}, {"res.1.Q", "res.1.P", "res.1.aligned.Q", "res.1.log"}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags[0]);
        TempDir d;
        write_data(d, 400, 6000);
        // An earlier analysis's files: more repeats of K = 1, its summary.
        for (const std::string &f : c.stale) d.write(f, "0.5\n");
        d.write("res.summary.tsv", "old\n");
        std::vector<std::string> args = {"--bfile", "data", "--K", "1-3", "--tol", "0", "--max-iter", "200", "--out", "res"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const int status = interrupt_run(d, args, SIGINT, [&d] { return std::ifstream(d.file("res.1.log")).good(); });
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended by itself: " << d.read("stderr.txt");
        EXPECT_EQ(WTERMSIG(status), SIGINT);
        const std::string err = d.read("stderr.txt");
        EXPECT_NE(err.find("tarnix: SIGINT: stopping after the current iteration"), std::string::npos) << err;
        EXPECT_NE(err.find("tarnix: interrupted by SIGINT before the run finished"), std::string::npos) << err;
        EXPECT_NE(d.read("res.log").find("K = 1 complete (all of its files written), K = 2, 3 not run or not finished"),
                  std::string::npos)
            << d.read("res.log");
        const std::vector<std::string> left = entries(d.path());
        for (const std::string &f : c.kept)
            EXPECT_NE(std::find(left.begin(), left.end(), f), left.end()) << f << " missing";
        for (const std::string &f : c.stale)
            EXPECT_EQ(std::find(left.begin(), left.end(), f), left.end()) << f << ", an earlier analysis's, is left";
        for (const std::string &name : left) {
            EXPECT_NE(name.rfind("res.2.", 0), 0u) << name;
            EXPECT_NE(name.rfind("res.3.", 0), 0u) << name;
        }
        const std::string summary = d.read("res.summary.tsv");
        EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), c.summary_lines) << summary;
    }
}

}  // namespace
