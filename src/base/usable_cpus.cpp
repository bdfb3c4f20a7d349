/*
 * Counts the CPUs in the affinity mask and lowers that count to the tightest control group quota
 * found. usable_cpus passes the text of /proc/self/cgroup to cgroup_cpu_quota, which walks each
 * listed group's folder and its parents and has the two cpus_of_ functions parse the quota files
 * there. Between these functions 0 means "no quota": an unreadable file becomes empty text, fails
 * to parse and gives 0, so the search simply goes on. No state is kept between calls.
 */
#include "usable_cpus.h"

#include <sched.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace tarnix {

namespace {

// A whole small file ("" when it cannot be read); the files read here are
// single lines in /proc and /sys.
std::string small_file(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::string();
    return line;
}

int quota_cpus(double quota, double period)
{
    // Written as negated comparisons so that NaN is rejected along with zero and v1's -1.
    if (!(quota > 0) || !(period > 0)) return 0;
    const double cpus = std::ceil(quota / period);
    // 150000 over 100000 is 1.5 and gives 2. The cap keeps a huge ratio from overflowing the cast
    // to int.
    return cpus >= 1e6 ? 1000000 : static_cast<int>(cpus);
}

bool parse_number(const std::string &s, double *out)
{
    std::istringstream in(s);
    return static_cast<bool>(in >> *out);
}

// `folder` and each of its parents up to "/", deepest first.
std::vector<std::string> folder_and_parents(std::string folder)
{
    std::vector<std::string> out;
    while (!folder.empty() && folder.back() == '/' && folder.size() > 1) folder.pop_back();
    for (;;) {
        out.push_back(folder);
        if (folder.empty() || folder == "/") break;
        const size_t slash = folder.find_last_of('/');
        // "/a/b" yields "/a/b", "/a", "/"; a name without a slash goes straight to "/", so the
        // loop always ends.
        folder = slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
    }
    return out;
}

// A plain minimum would let 0, meaning no quota, win over a real one.
int smallest_positive(int a, int b) { return a == 0 ? b : b == 0 ? a : (a < b ? a : b); }

}  // namespace

int cpus_of_cpu_max(const std::string &cpu_max)
{
    std::istringstream in(cpu_max);
    std::string quota, period;
    if (!(in >> quota >> period) || quota == "max") return 0;
    double q = 0, p = 0;
    if (!parse_number(quota, &q) || !parse_number(period, &p)) return 0;
    return quota_cpus(q, p);
}

int cpus_of_cfs_quota(const std::string &quota_us, const std::string &period_us)
{
    double q = 0, p = 0;
    if (!parse_number(quota_us, &q) || !parse_number(period_us, &p)) return 0;
    return quota_cpus(q, p);
}

int cgroup_cpu_quota(const std::string &proc_self_cgroup, const std::string &root)
{
    int cpus = 0;
    std::istringstream lines(proc_self_cgroup);
    std::string line;
    while (std::getline(lines, line)) {
        // "ID:CONTROLLERS:PATH"; v2 is "0::PATH".
        const size_t a = line.find(':');
        // Only the first two colons split the line, so a path may itself contain colons.
        const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
        if (controllers.empty()) {
            for (const std::string &f : folder_and_parents(path)) {
                const std::string dir = root + (f == "/" ? "" : f);
                // A parent's quota also binds its children, so the walk goes on after a hit: 4
                // here and 2 above give 2.
                cpus = smallest_positive(cpus, cpus_of_cpu_max(small_file(dir + "/cpu.max")));
            }
            continue;
        }
        // v1: the cpu controller, alone or mounted with cpuacct.
        bool cpu = false;
        std::istringstream names(controllers);
        std::string name;
        while (std::getline(names, name, ','))
            if (name == "cpu") cpu = true;
        if (!cpu) continue;
        // Inside a container the group's own folder is usually the mount's
        // root, so the path named here may not exist below it.
        for (const char *mount : {"/cpu", "/cpu,cpuacct", "/cpuacct,cpu"})
            for (const std::string &f : folder_and_parents(path)) {
                // Folders that do not exist read as empty text and leave cpus unchanged, so every
                // mount name can be tried.
                const std::string dir = root + mount + (f == "/" ? "" : f);
                cpus = smallest_positive(cpus, cpus_of_cfs_quota(small_file(dir + "/cpu.cfs_quota_us"),
                                                                 small_file(dir + "/cpu.cfs_period_us")));
            }
    }
    return cpus;
}

int usable_cpus()
{
    int cpus = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
    if (cpus <= 0) {
        const unsigned cores = std::thread::hardware_concurrency();
        // hardware_concurrency may return 0 when the count is unknown.
        cpus = cores == 0 ? 1 : static_cast<int>(cores);
    }
    std::ifstream in("/proc/self/cgroup");
    std::stringstream text;
    text << in.rdbuf();
    const int quota = cgroup_cpu_quota(text.str(), "/sys/fs/cgroup");
    // A quota can only lower the count: 8 allowed CPUs with a quota of 16 stay 8.
    if (quota > 0 && quota < cpus) cpus = quota;
    return cpus < 1 ? 1 : cpus;
}

}  // namespace tarnix
