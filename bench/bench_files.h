// What the reading benchmarks share: the process's peak memory and a page
// cache warmed before timing, so a load is measured from memory, not disk.
#ifndef TARNIX_BENCH_FILES_H
#define TARNIX_BENCH_FILES_H

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// While one lives, standard output goes to /dev/null: the classic reader
// prints progress lines, and the benchmark's own report is on stdout too.
struct Quiet {
    int saved;
    Quiet()
    {
        fflush(stdout);
        saved = dup(1);
        int nul = open("/dev/null", O_WRONLY);
        dup2(nul, 1);
        close(nul);
    }
    ~Quiet()
    {
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;
};

// Peak resident memory of this process so far, in MB.
inline double peak_rss_mb()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss * 1024.0 / 1e6;  // ru_maxrss counts KiB on Linux; MB here are 10^6 bytes, as in the other counters
}

// Reads the whole file once (into the page cache); returns its size, or -1
// when it cannot be opened.
inline int64_t warm_page_cache(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    std::vector<char> buf(1 << 20);
    int64_t total = 0;
    ssize_t n;
    while ((n = read(fd, buf.data(), buf.size())) > 0) total += n;
    close(fd);
    return total;
}

#endif
