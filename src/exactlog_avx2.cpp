// The AVX2+FMA loops of exactlog_batch, compiled with -mavx2 -mfma and
// entered only after the CPU check in exactlog.cpp.
#include <algorithm>

#include "exactlog.h"

namespace {

// Inputs the vector path handed back, recalculated by the library after each
// chunk: collecting them keeps the vector loop free of unpredictable branches.
constexpr int64_t CHUNK = 512;

// The last n < 4 values, padded with 1.
__m256d load_tail(const double *x, int64_t n)
{
    alignas(32) double buf[4] = {1.0, 1.0, 1.0, 1.0};
    for (int64_t l = 0; l < n; l++) buf[l] = x[l];
    return _mm256_load_pd(buf);
}

}  // namespace

// exactlog_batch on a CPU with AVX2 and FMA.
void exactlog_batch_avx2(const double *x, double *y, int64_t n)
{
    const ExactlogTable &t = exactlog_table();
    // Per vector with a lane handed back: its inputs (y may be x), its
    // offset and the lanes, appended unconditionally and kept if needed.
    alignas(32) double redo_x[CHUNK / 4][4];
    int64_t redo_j[CHUNK / 4];
    int redo_lanes[CHUNK / 4];
    for (int64_t j0 = 0; j0 < n; j0 += CHUNK) {
        int64_t j1 = std::min(n, j0 + CHUNK), nredo = 0, j = j0;
        for (; j + 4 <= j1; j += 4) {
            __m256d xv = _mm256_loadu_pd(x + j), v;
            int lanes = ~exactlog_certify_pd(t, xv, &v) & 0xf;
            _mm256_store_pd(redo_x[nredo], xv);
            redo_j[nredo] = j;
            redo_lanes[nredo] = lanes;
            nredo += lanes != 0;
            _mm256_storeu_pd(y + j, v);
        }
        if (j < j1) {
            alignas(32) double v[4];
            __m256d hv;
            int ok = exactlog_certify_pd(t, load_tail(x + j, j1 - j), &hv);
            _mm256_store_pd(v, hv);
            for (int64_t l = 0; l < j1 - j; l++) {
                double xl = x[j + l];
                y[j + l] = ok >> l & 1 ? v[l] : std::log(xl);
            }
        }
        for (int64_t q = 0; q < nredo; q++)
            for (int l = 0; l < 4; l++)
                if (redo_lanes[q] >> l & 1) y[redo_j[q] + l] = std::log(redo_x[q][l]);
    }
}

// exactlog_certified_count on a CPU with AVX2 and FMA.
int64_t exactlog_certified_count_avx2(const double *x, int64_t n, double libm_max_ulp)
{
    const ExactlogTable &t = exactlog_table();
    int64_t count = 0, j = 0;
    __m256d v;
    for (; j + 4 <= n; j += 4)
        count += __builtin_popcount(exactlog_certify_pd(t, _mm256_loadu_pd(x + j), &v, libm_max_ulp));
    if (j < n) {
        int ok = exactlog_certify_pd(t, load_tail(x + j, n - j), &v, libm_max_ulp);
        count += __builtin_popcount(ok & ((1 << (n - j)) - 1));
    }
    return count;
}
