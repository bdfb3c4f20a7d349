/*
 * Runs one EM pass over a block of markers, either one individual at a time or through a vector
 * version picked by instruction-set level. The tallies A and B restart at each marker and yield
 * its row of P_new, while T keeps growing across markers and calls, so the caller must clear it
 * before a pass begins.
 */
#include "em_kernel.h"

#include <cmath>
#include <vector>

namespace tarnix {

// The reference path: one individual at a time, the C library's logarithm.
void em_block_portable(const KernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik)
{
    const int K = a.K;
    const size_t I = a.n_individuals, ip = a.i_pad;
    std::vector<double> A(static_cast<size_t>(K)), B(static_cast<size_t>(K));
    double ll = 0.0;
    for (size_t j = j0; j < j1; j++) {
        if (a.skip != nullptr && a.skip[j]) continue;
        const uint8_t *row = a.genotypes + j * a.row_bytes;
        const double *p = a.P + j * static_cast<size_t>(K);
        for (int k = 0; k < K; k++) A[k] = B[k] = 0.0;
        double llj = 0.0;
        for (size_t i = 0; i < I; i++) {
            // Four genotypes share a byte, lowest bits first: i = 5 reads bits 2-3 of byte 1.
            const unsigned code = (row[i >> 2] >> (2 * (i & 3))) & 3u;
            if (code == 1) continue;  // missing
            const double g = code == 0 ? 0.0 : code == 2 ? 1.0 : 2.0;
            double h = 0.0;
            for (int k = 0; k < K; k++) h += a.Q[k * ip + i] * p[k];
            const double omh = 1.0 - h;
            // Both ratios are formed even when g is 0 or 2, so h must lie strictly between 0 and
            // 1; g = 0 at h = 0 would put NaN in the tallies.
            const double ai = g / h, bi = (2.0 - g) / omh;
            for (int k = 0; k < K; k++) {
                const double q = a.Q[k * ip + i];
                A[k] += q * ai;
                B[k] += q * bi;
                T[k * ip + i] += ai * p[k] + bi * (1.0 - p[k]);
            }
            if (loglik != nullptr) llj += g * std::log(h) + (2.0 - g) * std::log(omh);
        }
        // With no observed genotype both tallies are zero and p[k] is kept, within the eps bounds.
        for (int k = 0; k < K; k++) P_new[j * K + k] = updated_frequency(p[k], A[k], B[k], a.eps);
        ll += llj;
    }
    if (loglik != nullptr) *loglik = ll;
}

void em_block_at(SimdLevel level, const KernelArgs &a, size_t j0, size_t j1, double *P_new, double *T,
                 double *loglik)
{
    switch (level) {
    case SimdLevel::avx512: em_block_avx512(a, j0, j1, P_new, T, loglik); return;
    case SimdLevel::avx2: em_block_avx2(a, j0, j1, P_new, T, loglik); return;
    default: em_block_portable(a, j0, j1, P_new, T, loglik); return;
    }
}

void em_block(const KernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik)
{
    // Detected on the first call and kept for the life of the process; em_block_at runs a
    // different path.
    static const SimdLevel level = simd_level();
    em_block_at(level, a, j0, j1, P_new, T, loglik);
}

}  // namespace tarnix
