// Start values of a fit: given by the user, or drawn at random from the seed.
#ifndef TARNIX_ENGINE_START_VALUES_H
#define TARNIX_ENGINE_START_VALUES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnix {

// Values a caller supplies; an empty matrix is drawn or derived instead.
struct StartValues {
    std::vector<double> Q;  // I x K, row-major (one row per individual)
    std::vector<double> P;  // M x K, row-major, for the fit's markers only
};

// A reproducible stream of random numbers: one per (seed, start), the same
// on every platform (no library distribution is involved).
class StartRandom {
  public:
    StartRandom(uint64_t seed, uint64_t stream);
    double uniform();  // in (0, 1)

  private:
    uint64_t next();
    uint64_t s_[4];
};

// Fills Q (K x i_pad, component-major) with rows drawn from the flat
// Dirichlet distribution for individuals 0..I-1 and 1/K in the padding.
void random_q(StartRandom &r, int K, size_t I, size_t i_pad, double *Q);

// Fills P (M x K, markers first_marker.. of the whole data) with
// frequencies uniform on [0.05, 0.95]. Each value depends only on (seed,
// stream, global marker, k), so a shard of the markers draws exactly the
// values a whole run draws for them.
void random_p(uint64_t seed, uint64_t stream, int K, size_t first_marker, size_t M, double *P);

// Q row i := the indicator of component c, bounded to [eps, 1 - (K-1) eps].
void fix_row(int K, size_t i_pad, size_t i, int c, double eps, double *Q);

}  // namespace tarnix

#endif
