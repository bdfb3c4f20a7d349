/*
 * Runs programs for the end-to-end tests in temporary directories and collects what they leave
 * behind. TempDir creates a uniquely named directory, reads and writes files in it by name, and
 * deletes the tree on destruction. run_in() does the work of starting a program and gathering its
 * status and output; run_tarnix() and run_sim() only fix the binary. TempDir reports trouble
 * through ADD_FAILURE(), which fails the test but lets it continue.
 */
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

static std::string slurp(const std::string &path)
{
    // A file that cannot be opened yields an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

static void remove_tree(const std::string &path)
{
    DIR *d = opendir(path.c_str());
    if (d != nullptr) {
        while (dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
            std::string p = path + "/" + e->d_name;
            struct stat st;
            // lstat() does not follow links, so a symlink to a directory is unlinked and its
            // target's content is left alone.
            if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                chmod(p.c_str(), 0700);  // tests make read-only directories
                remove_tree(p);
            } else {
                unlink(p.c_str());
            }
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

// $TMPDIR, or the system's temporary directory when it is unset.
static std::string tmp_base()
{
    const char *base = getenv("TMPDIR");
    return base != nullptr && *base != '\0' ? base : P_tmpdir;
}

TempDir::TempDir()
{
    std::string tmpl = tmp_base() + "/tarnix-test-XXXXXX";
    // mkdtemp() replaces the XXXXXX in place and so needs a writable, null-terminated buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = buf.data();
}

TempDir::~TempDir() { remove_tree(path_); }

void TempDir::write(const std::string &name, const std::string &content) const
{
    std::ofstream out(file(name), std::ios::binary);
    out << content;
    if (!out) ADD_FAILURE() << "cannot write " << name;
}

std::string TempDir::read(const std::string &name) const
{
    if (!exists(name)) ADD_FAILURE() << "missing file " << name;
    return slurp(file(name));
}

bool TempDir::exists(const std::string &name) const
{
    struct stat st;
    return stat(file(name).c_str(), &st) == 0;
}

std::vector<std::string> TempDir::list() const
{
    std::vector<std::string> names;
    DIR *d = opendir(path_.c_str());
    if (d == nullptr) return names;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

RunResult run_in(const std::string &cwd, const std::string &program, const std::vector<std::string> &args)
{
    // Output is captured in files beside, not inside, the working directory,
    // so the directory listing a test checks holds only what the program made.
    std::string outs = tmp_base() + "/tarnix-out-XXXXXX", errs = tmp_base() + "/tarnix-err-XXXXXX";
    std::vector<char> outv(outs.begin(), outs.end()), errv(errs.begin(), errs.end());
    outv.push_back('\0');
    errv.push_back('\0');
    char *outp = outv.data(), *errp = errv.data();
    int fo = mkstemp(outp), fe = mkstemp(errp);
    RunResult r;
    // With files instead of pipes, the parent can wait first and read later: a full pipe would
    // block the child and deadlock both.
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(fo, 1);
        dup2(fe, 2);
        // _exit() skips the exit handlers and stdio buffers inherited from the test process, which
        // exit() would run and flush a second time. Status 127 stands for a failed chdir() as well
        // as a failed execv().
        if (chdir(cwd.c_str()) != 0) _exit(127);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    if (WIFSIGNALED(st)) {
        r.signaled = true;
        // Follows the shell's convention: signal 9 gives 137.
        r.status = 128 + WTERMSIG(st);
    } else {
        r.status = WEXITSTATUS(st);
    }
    close(fo);
    close(fe);
    // Read again by name, since fo and fe share their file offset with the child and stand at the
    // end of what it wrote.
    r.out = slurp(outp);
    r.err = slurp(errp);
    unlink(outp);
    unlink(errp);
    return r;
}

RunResult run_tarnix(const TempDir &dir, const std::vector<std::string> &args)
{
    return run_in(dir.path(), TARNIX_BIN, args);
}

#ifdef TARNIX_SIM_BIN
RunResult run_sim(const TempDir &dir, const std::vector<std::string> &args)
{
    return run_in(dir.path(), TARNIX_SIM_BIN, args);
}
#endif
