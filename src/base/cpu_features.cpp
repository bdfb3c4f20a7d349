#include "cpu_features.h"

#include <cstdlib>
#include <cstring>

namespace tarnix {

SimdLevel cpu_simd_level()
{
    static const SimdLevel level = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
            return SimdLevel::avx512;
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return SimdLevel::avx2;
        return SimdLevel::portable;
    }();
    return level;
}

SimdLevel simd_level()
{
    // A lower level can be asked for, to compare paths on one machine; a
    // higher one than the CPU has never is taken.
    static const SimdLevel level = [] {
        SimdLevel cpu = cpu_simd_level();
        const char *want = std::getenv("TARNIX_SIMD");
        if (want == nullptr) return cpu;
        SimdLevel asked = cpu;
        if (std::strcmp(want, "portable") == 0) asked = SimdLevel::portable;
        else if (std::strcmp(want, "avx2") == 0) asked = SimdLevel::avx2;
        return asked < cpu ? asked : cpu;
    }();
    return level;
}

const char *simd_level_name(SimdLevel level)
{
    switch (level) {
    case SimdLevel::avx512: return "avx512";
    case SimdLevel::avx2: return "avx2";
    default: return "portable";
    }
}

}  // namespace tarnix
