// The one probe of the CPU's vector instructions. Every vector kernel picks
// its code path from simd_level(), which is decided once per process, so a
// run never mixes paths and its log can name the one it used.
#ifndef TARNIX_CPU_FEATURES_H
#define TARNIX_CPU_FEATURES_H

namespace tarnix {

// Ordered: a level includes what the lower ones have.
enum class SimdLevel {
    portable = 0,  // plain C++, any CPU
    avx2 = 1,      // AVX2 and FMA
    avx512 = 2,    // AVX-512 F, DQ, BW and VL
};

// The best level this CPU runs, lowered to TARNIX_SIMD (portable, avx2 or
// avx512) when that environment variable names a lower one; probed on the
// first call, the same answer afterwards.
SimdLevel simd_level();

// "portable", "avx2" or "avx512".
const char *simd_level_name(SimdLevel level);

// The best level the CPU itself has, ignoring TARNIX_SIMD.
SimdLevel cpu_simd_level();

}  // namespace tarnix

#endif
