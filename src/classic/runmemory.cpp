#include "runmemory.h"

#include <cinttypes>

#include "inputdiag.h"
#include "memory_limit.h"
#include "nrutil.h"

namespace {

// A K-row matrix of `cols` doubles as dmatrix makes it: the row table and
// each row with the allocator's two-word header.
uint64_t matrix_bytes(uint64_t K, uint64_t cols)
{
    return sat_mul(K, sat_add(8 + 16, sat_mul(cols, 8)));
}

double gib(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0); }

} // namespace

uint64_t run_memory_bytes(int32_t K, int64_t M, int64_t I, int64_t MaxIter)
{
    const uint64_t k = K > 0 ? static_cast<uint64_t>(K) : 0, m = M > 0 ? static_cast<uint64_t>(M) : 0,
                   i = I > 0 ? static_cast<uint64_t>(I) : 0, t = MaxIter > 0 ? static_cast<uint64_t>(MaxIter) : 0;
    uint64_t sum = sat_mul(i, m);                           // genotype codes
    sum = sat_add(sum, sat_mul(i, 8 + 8 + 4 + 8 + 4));     // row index, ID handles, labels, totals, counts
    sum = sat_add(sum, sat_mul(m, 4));                      // marker counts
    sum = sat_add(sum, matrix_bytes(k, m));                 // P
    sum = sat_add(sum, sat_mul(2, matrix_bytes(k, i)));     // Q and its twin
    sum = sat_add(sum, matrix_bytes(k, k));                 // the factorisation's K x K table
    sum = sat_add(sum, sat_mul(k, 8 * 8));                  // K-long vectors
    sum = sat_add(sum, sat_mul(sat_add(t, 1), 8));          // log-likelihoods
    // The EM sweep's two term buffers (about 1 MiB each, one marker's worth
    // when I is huge) and its per-block and factorisation tallies.
    sum = sat_add(sum, sat_mul(2, sat_add(1 << 20, sat_mul(i, 16))));
    sum = sat_add(sum, sat_mul(k, 64 * 8 * 10 + 64 * 8));
    return sum;
}

void check_run_memory(int32_t K, int64_t M, int64_t I, int64_t MaxIter)
{
    const uint64_t need = run_memory_bytes(K, M, I, MaxIter), have = obtainable_memory();
    if (need <= have) return;
    nrerror(strfmt("allocation failure: K = %d, M = %" PRId64 ", I = %" PRId64 " and MaxIter = %" PRId64
                   " need about %.1f GiB of memory, more than the %.1f GiB this process can be given",
                   K, M, I, MaxIter, gib(need), gib(have))
                .c_str());
}
