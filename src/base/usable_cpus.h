// How many CPUs this process may keep busy: the CPUs its affinity mask
// allows (taskset, a batch scheduler's binding), further bounded by a
// CPU-time quota of its control group (SLURM, Docker --cpus, Kubernetes
// limits). The machine's core count is neither: on a shared node it
// oversubscribes what the process was given.
#ifndef TARNIX_BASE_USABLE_CPUS_H
#define TARNIX_BASE_USABLE_CPUS_H

#include <string>

namespace tarnix {

// The CPUs the calling thread may run on, bounded by the control group's
// quota; at least 1. Probed on every call (an affinity mask can change).
int usable_cpus();

// The CPUs a quota gives, rounded up, or 0 when there is no quota or the
// text is not one. `cpu_max` is cgroup v2's cpu.max ("max 100000" or
// "QUOTA PERIOD").
int cpus_of_cpu_max(const std::string &cpu_max);

// The same for cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us (a quota
// of -1 is none).
int cpus_of_cfs_quota(const std::string &quota_us, const std::string &period_us);

// The smallest quota over the control group `cgroup_line`'s folder and its
// parents, read below `root` (normally /sys/fs/cgroup), for the lines of
// /proc/self/cgroup given in `proc_self_cgroup`; 0 when none has one.
int cgroup_cpu_quota(const std::string &proc_self_cgroup, const std::string &root);

}  // namespace tarnix

#endif
