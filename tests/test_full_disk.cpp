// A classic run on a really full file system (a one-page tmpfs): the Q,
// result or P file that cannot be written whole must not stay behind cut
// off mid-line, and a device named as an output file must never be removed.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "tarnixSNP.h"

namespace {

constexpr int I = 200, M = 400;

std::string make_ped()
{
    std::mt19937 rng(7);
    std::ostringstream ped;
    for (int i = 0; i < I; i++) {
        ped << "FAM" << i << " IND" << i << " 0 0 1 -9 ";
        for (int m = 0; m < M; m++) ped << char('1' + rng() % 2) << ' ' << char('1' + rng() % 2) << (m + 1 < M ? " " : "\n");
    }
    return ped.str();
}

// A tmpfs of one page mounted on `dir` for the object's lifetime; mounted()
// is false where this process may not mount (not root, no privilege).
class SmallFs {
  public:
    explicit SmallFs(const std::string &dir) : dir_(dir)
    {
        mounted_ = mkdir(dir.c_str(), 0700) == 0 && mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4k") == 0;
    }
    ~SmallFs()
    {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

  private:
    std::string dir_;
    bool mounted_ = false;
};

TEST(FullDisk, CutOffOutputIsRemoved)
{
    struct Case {
        const char *file;  // the one that fills the file system
        int maxiter, printP, status;
        const char *tail;  // end of the message
    } cases[] = {
        {"geno_result.txt", 0, 0, 255, "ERROR: Cannot write to output file.\n"},
        {"Q20000.txt", 1, 0, 255, "ERROR: Cannot write to output file.\n"},
        {"cP.txt", 1, 1, 2, "the file could not be written completely\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        TempDir d;
        SmallFs fs(d.file("out"));
        if (!fs.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
        d.write("geno.ped", make_ped());
        std::ostringstream par;
        par << "MaxIter = " << c.maxiter << "\nK = 2\nM = " << M << "\nI = " << I
            << "\nNout = 1\nstep = 1\nGenotypeFile = geno.ped\nIndividualFile = NONE\nprintP = " << c.printP
            << "\nSeed = 3\n";
        d.write("run.par", par.str());
        // The genotype file is reached through a link (kept in the inode,
        // no data page), so the result file is named inside the small file
        // system and has its one page to itself.
        ASSERT_EQ(symlink(d.file("geno.ped").c_str(), d.file("out/geno.ped").c_str()), 0);
        RunResult r = run_in(d.file("out"), TARNIX_BIN, {d.file("run.par")});
        EXPECT_EQ(r.status, c.status);
        const std::string &msg = c.status == 2 ? r.err : r.out;
        ASSERT_GE(msg.size(), strlen(c.tail)) << r.out << r.err;
        EXPECT_EQ(msg.substr(msg.size() - strlen(c.tail)), c.tail);
        struct stat st;
        EXPECT_NE(lstat(d.file(std::string("out/") + c.file).c_str(), &st), 0) << "a cut-off file is left";
    }
}

// A device that fails every write, named directly: the failure is reported
// and the device stays where it is.
TEST(FullDiskDeathTest, DeviceNamedAsOutputIsNotRemoved)
{
    struct stat st;
    if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full";
    char id[] = "F I ";
    char *ids[1] = {id};
    double q0 = 0.25, q1 = 0.75, *Q[2] = {&q0, &q1};
    EXPECT_EXIT(dumpqto(2, ids, "/dev/full", Q, 1), testing::ExitedWithCode(255), "");
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
