// Dispatch on the number of populations: the common small K (1 to 6) get
// code compiled for that K, so the loops over populations unroll; any other
// K runs the general code, instantiated with 0.
#ifndef TARNIX_KDISPATCH_H
#define TARNIX_KDISPATCH_H

#include <cstdint>
#include <type_traits>

// Calls f(std::integral_constant<int, KK>{}) with KK = K for 1 <= K <= 6 and
// KK = 0 otherwise, and returns its result.
template <typename F>
inline auto with_fixed_K(int32_t K, F &&f)
{
    switch (K) {
    case 1: return f(std::integral_constant<int, 1>{});
    case 2: return f(std::integral_constant<int, 2>{});
    case 3: return f(std::integral_constant<int, 3>{});
    case 4: return f(std::integral_constant<int, 4>{});
    case 5: return f(std::integral_constant<int, 5>{});
    case 6: return f(std::integral_constant<int, 6>{});
    default: return f(std::integral_constant<int, 0>{});
    }
}

#endif
