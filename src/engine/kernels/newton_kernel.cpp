/*
 * Runs the Newton derivative kernels on one of three instruction-set paths and instantiates the
 * portable one here. The plain entry points fix a SIMD level on their first call and hand it to
 * the _at functions, which switch to the matching kernel.
 */
#include "newton_kernel.h"

#include <cmath>

#include "newton_kernel_simd.h"
#include "portable_lanes.h"

namespace tarnix {

void q_derivatives_portable(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik)
{
    simd_detail::q_derivatives_dispatch<Portable>(a, j0, j1, G, H, loglik);
}

void p_derivatives_portable(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    simd_detail::p_derivatives_dispatch<Portable>(a, j0, j1, G, H);
}

void q_derivatives_at(SimdLevel level, const KernelArgs &a, size_t j0, size_t j1, double *G, double *H,
                      double *loglik)
{
    // The level is taken as given, not checked against the CPU; any value but the two named runs
    // the portable kernel.
    switch (level) {
    case SimdLevel::avx512: q_derivatives_avx512(a, j0, j1, G, H, loglik); return;
    case SimdLevel::avx2: q_derivatives_avx2(a, j0, j1, G, H, loglik); return;
    default: q_derivatives_portable(a, j0, j1, G, H, loglik); return;
    }
}

void p_derivatives_at(SimdLevel level, const KernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    switch (level) {
    case SimdLevel::avx512: p_derivatives_avx512(a, j0, j1, G, H); return;
    case SimdLevel::avx2: p_derivatives_avx2(a, j0, j1, G, H); return;
    default: p_derivatives_portable(a, j0, j1, G, H); return;
    }
}

void q_derivatives(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik)
{
    // Initialised once, even when threads make the first call together; later changes to
    // simd_level() go unseen.
    static const SimdLevel level = simd_level();
    q_derivatives_at(level, a, j0, j1, G, H, loglik);
}

void p_derivatives(const KernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    // Separate from the static in q_derivatives, so each is set on its own function's first call.
    static const SimdLevel level = simd_level();
    p_derivatives_at(level, a, j0, j1, G, H);
}

}  // namespace tarnix
