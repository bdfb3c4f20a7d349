/*
 * Builds starting Q and P matrices by two routes. random_q consumes a sequential StartRandom
 * stream, so its rows depend on what was drawn from that object before; random_p keeps no state
 * and hashes each matrix position, so markers can be filled in any split or order.
 */
#include "start_values.h"

#include <cmath>

namespace tarnix {

namespace {
uint64_t splitmix(uint64_t &x)
{
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

// xoshiro256** seeded through splitmix64 from (seed, stream).
StartRandom::StartRandom(uint64_t seed, uint64_t stream)
{
    uint64_t x = seed ^ (stream * 0xD1B54A32D192ED03ull);
    for (auto &v : s_) v = splitmix(x);
}

uint64_t StartRandom::next()
{
    const uint64_t result = rotl(s_[1] * 5, 7) * 9, t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

// The added half keeps a zero draw at 2^-54, so the logarithm in random_q stays finite.
double StartRandom::uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1p-53; }

void random_q(StartRandom &r, int K, size_t I, size_t i_pad, double *Q)
{
    for (size_t i = 0; i < i_pad; i++) {
        if (i >= I) {
            for (int k = 0; k < K; k++) Q[k * i_pad + i] = 1.0 / K;
            continue;
        }
        // Flat Dirichlet: normalised exponential draws.
        double s = 0.0;
        for (int k = 0; k < K; k++) s += (Q[k * i_pad + i] = -std::log(r.uniform()));
        for (int k = 0; k < K; k++) Q[k * i_pad + i] /= s;
    }
}

void random_p(uint64_t seed, uint64_t stream, int K, size_t first_marker, size_t M, double *P)
{
    const uint64_t base = seed * 0x9E3779B97F4A7C15ull ^ (stream + 1) * 0xD1B54A32D192ED03ull;
    for (size_t x = 0; x < M * static_cast<size_t>(K); x++) {
        // Wraps modulo 2^64. With K = 3 and first_marker = 10, x = 4 hashes position 34, the one a
        // run from marker 0 reaches at x = 34.
        uint64_t key = base + (first_marker * static_cast<uint64_t>(K) + x) * 0xBF58476D1CE4E5B9ull;
        const uint64_t u = splitmix(key);
        P[x] = 0.05 + 0.9 * ((static_cast<double>(u >> 11) + 0.5) * 0x1p-53);
    }
}

void fix_row(int K, size_t i_pad, size_t i, int c, double eps, double *Q)
{
    // c must lie in 0..K-1; -1 matches no component and would leave the row summing to K * eps. K
    // = 3, c = 0, eps = 1e-5 gives 0.99998, 1e-5, 1e-5.
    for (int k = 0; k < K; k++) Q[k * i_pad + i] = k == c ? 1.0 - (K - 1) * eps : eps;
}

}  // namespace tarnix
