// Exact accumulation of the cross-marker sums (Q-update numerators, the
// log-likelihood, the step norms). Each fixed block of markers sums its own
// terms in double, in one fixed order; the block totals are then converted to
// fixed point (128-bit integers in units of 2^-64) and added as integers,
// which is associative. So the result is the same bits whichever thread (or,
// later, process) handled which block and in which order they finished.
#ifndef TARNIX_ENGINE_EXACT_SUM_H
#define TARNIX_ENGINE_EXACT_SUM_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "status.h"

namespace tarnix {

class ExactSum {
  public:
    // Adds x, truncated to a multiple of 2^-64, and returns true; returns
    // false (adding nothing) when x is not finite or |x| >= 2^62.
    bool add(double x)
    {
        // x = mantissa * 2^(exponent - 1075), so x * 2^64 = mantissa shifted
        // by exponent - 1011: integer operations only, truncated toward zero.
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        int e = static_cast<int>((bits >> 52) & 0x7ff);
        uint64_t mant = bits & ((uint64_t{1} << 52) - 1);
        if (e == 0)
            e = 1;  // subnormal
        else
            mant |= uint64_t{1} << 52;
        const int shift = e - 1011;
        if (shift >= 74) return false;  // |x| >= 2^62, infinite or NaN
        __int128 v = shift >= 0 ? static_cast<__int128>(mant) << shift
                     : shift > -64 ? static_cast<__int128>(mant >> -shift)
                                   : 0;
        value_ += (bits >> 63) ? -v : v;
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

// The participants of a run as the fit and the analysis built on it see
// them. The fit calls combine() once per reduction with all the sums of that
// reduction; an analysis across K also gathers P for its files and lets one
// participant write them. A sharded run supplies one that exchanges between
// processes; the defaults are those of a single process.
class Combiner {
  public:
    virtual ~Combiner() = default;
    // Replaces each of values[0..n) by its total over all participants.
    // Every participant calls it with the same n at the same point.
    virtual Status combine(ExactSum *values, size_t n) = 0;

    // Concatenates every participant's `local` rows in participant (marker)
    // order into *all on the writer; elsewhere *all is left empty.
    virtual Status gather(const std::vector<double> &local, std::vector<double> *all)
    {
        *all = local;
        return Status();
    }

    // True on the one participant that prints and writes the files.
    virtual bool is_writer() const { return true; }

    // Every participant learns whether all are fine: success everywhere when
    // every `local` is success, otherwise the same error everywhere. Called
    // at the same point by all, e.g. after the writer wrote a file, so that
    // no participant goes on alone into the next exchange.
    virtual Status agree(const Status &local) { return local; }

    // True when the last failure came through agree(), so that every
    // participant holds it and all can end in order; a failure inside an
    // exchange may have left the others waiting.
    virtual bool failed_together() const { return false; }

    // A log line on the exchanges so far (counts and bytes), newline
    // included; "" for a single process.
    virtual std::string exchange_line() const { return std::string(); }
};

// A single process: its partial sums are already the totals.
class LocalCombiner final : public Combiner {
  public:
    Status combine(ExactSum *, size_t) override { return Status(); }
};

}  // namespace tarnix

#endif
