// End-to-end harness: runs a built executable in a fresh temporary directory
// and captures its exit status, standard output, standard error and files.
#ifndef TARNIX_TEST_HARNESS_H
#define TARNIX_TEST_HARNESS_H

#include <string>
#include <vector>

struct RunResult {
    int status = -1;        // exit status, or 128 + signal number
    bool signaled = false;  // true when a signal ended the process
    std::string out, err;   // everything written to stdout and stderr
};

// A fresh directory under $TMPDIR (or /tmp), removed with its content when
// the object goes away. Files are addressed by names relative to it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    void write(const std::string &name, const std::string &content) const;
    std::string read(const std::string &name) const;  // fails the test when absent
    bool exists(const std::string &name) const;
    std::vector<std::string> list() const;  // sorted names of the top-level entries

  private:
    std::string path_;
};

// Runs `program` with `args` (argv[1..]) in directory `cwd`, with no stdin.
RunResult run_in(const std::string &cwd, const std::string &program, const std::vector<std::string> &args);

// Runs the built tarnix (or tarnix-sim) binary in `dir`.
RunResult run_tarnix(const TempDir &dir, const std::vector<std::string> &args);
#ifdef TARNIX_SIM_BIN
RunResult run_sim(const TempDir &dir, const std::vector<std::string> &args);
#endif

#endif
