// Exact accumulation of the cross-marker sums (Q-update numerators, the
// log-likelihood, the step norms). Each fixed block of markers sums its own
// terms in double, in one fixed order; the block totals are then converted to
// fixed point (128-bit integers in units of 2^-64) and added as integers,
// which is associative. So the result is the same bits whichever thread (or,
// later, process) handled which block and in which order they finished.
#ifndef TARNIX_ENGINE_EXACT_SUM_H
#define TARNIX_ENGINE_EXACT_SUM_H

#include <cstddef>
#include <cmath>

#include "status.h"

namespace tarnix {

class ExactSum {
  public:
    // Adds x, truncated to a multiple of 2^-64, and returns true; returns
    // false (adding nothing) when x is not finite or |x| >= 2^62.
    bool add(double x)
    {
        if (!(std::fabs(x) < 0x1p62)) return false;
        // x * 2^64 is exact (a power-of-two scaling), and its truncation to an
        // integer is the only rounding, the same wherever it happens.
        const double hi = std::floor(x);
        const double lo = (x - hi) * 0x1p64;  // x - floor(x) is exact, in [0, 1)
        value_ += (static_cast<__int128>(static_cast<long long>(hi)) << 64) +
                  static_cast<__int128>(static_cast<unsigned long long>(lo));
        return true;
    }
    // Wraps around only beyond 2^63 in magnitude, far past any total here.
    void add(const ExactSum &o) { value_ += o.value_; }
    // The sum rounded once to double.
    double value() const { return static_cast<double>(value_) * 0x1p-64; }
    void clear() { value_ = 0; }

    // For combiners that ship sums between processes.
    __int128 raw() const { return value_; }
    void set_raw(__int128 v) { value_ = v; }

  private:
    __int128 value_ = 0;
};

// Adds partial sums over every participant of a run. The fit calls it once
// per reduction with all the sums of that reduction; a sharded run supplies
// one that exchanges them between processes.
class Combiner {
  public:
    virtual ~Combiner() = default;
    // Replaces each of values[0..n) by its total over all participants.
    // Every participant calls it with the same n at the same point.
    virtual Status combine(ExactSum *values, size_t n) = 0;
};

// A single process: its partial sums are already the totals.
class LocalCombiner final : public Combiner {
  public:
    Status combine(ExactSum *, size_t) override { return Status(); }
};

}  // namespace tarnix

#endif
