/*
 * Starts from RAM plus swap and lowers that to whichever process limit is smaller; UINT64_MAX
 * stands for unknown or unlimited, so such a source lowers nothing.
 */
#include "memory_limit.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>

uint64_t sat_mul(uint64_t a, uint64_t b)
{
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

uint64_t sat_add(uint64_t a, uint64_t b)
{
    uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

// The soft limit of `resource`, or UINT64_MAX when there is none.
static uint64_t soft_limit(int resource)
{
    struct rlimit rl;
    if (getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return static_cast<uint64_t>(rl.rlim_cur);
}

uint64_t obtainable_memory()
{
    uint64_t limit = UINT64_MAX;
    struct sysinfo si;
    if (sysinfo(&si) == 0) {
        // The totals count units of mem_unit bytes; a 0 is taken as 1, since multiplying by it
        // would make the limit zero.
        const uint64_t unit = si.mem_unit > 0 ? si.mem_unit : 1;
        limit = sat_mul(sat_add(si.totalram, si.totalswap), unit);
    }
    const uint64_t as = soft_limit(RLIMIT_AS), data = soft_limit(RLIMIT_DATA);
    if (as < limit) limit = as;
    if (data < limit) limit = data;
    return limit;
}
