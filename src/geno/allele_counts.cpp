#include "allele_counts.h"

#include <array>

namespace tarnix {

namespace {

// One table entry per byte value (four genotypes): copies of A1, copies of
// A2 and missing calls, packed in 21-bit fields so that one 64-bit add
// counts all three. A field gains at most 8 per byte, so 2^17 bytes can be
// summed before a field could overflow.
constexpr int kShiftSecond = 21, kShiftMissing = 42;
constexpr uint64_t kFieldMask = (uint64_t{1} << 21) - 1;
constexpr size_t kBytesPerSpill = size_t{1} << 17;

constexpr std::array<uint64_t, 256> make_table()
{
    std::array<uint64_t, 256> t{};
    for (unsigned b = 0; b < 256; b++) {
        uint64_t first = 0, second = 0, missing = 0;
        for (int k = 0; k < 4; k++) {
            switch ((b >> (2 * k)) & 3) {
                case kHomFirst: first += 2; break;
                case kMissing: missing += 1; break;
                case kHet: first += 1; second += 1; break;
                default: second += 2; break;
            }
        }
        t[b] = first | (second << kShiftSecond) | (missing << kShiftMissing);
    }
    return t;
}

constexpr std::array<uint64_t, 256> kCountTable = make_table();

void spill(uint64_t acc, AlleleCounts *c)
{
    c->first += static_cast<int64_t>(acc & kFieldMask);
    c->second += static_cast<int64_t>((acc >> kShiftSecond) & kFieldMask);
    c->missing += static_cast<int64_t>((acc >> kShiftMissing) & kFieldMask);
}

}  // namespace

AlleleCounts count_alleles(const uint8_t *row, size_t n_individuals)
{
    AlleleCounts c;
    const size_t full = n_individuals / 4;
    size_t b = 0;
    while (b < full) {
        const size_t end = full - b > kBytesPerSpill ? b + kBytesPerSpill : full;
        uint64_t acc = 0;
        for (; b < end; b++) acc += kCountTable[row[b]];
        spill(acc, &c);
    }
    // The last, partial byte: only its used genotypes count, whatever the
    // padding bits hold.
    for (size_t i = full * 4; i < n_individuals; i++) {
        switch ((row[full] >> (2 * (i & 3))) & 3) {
            case kHomFirst: c.first += 2; break;
            case kMissing: c.missing += 1; break;
            case kHet: c.first += 1; c.second += 1; break;
            default: c.second += 2; break;
        }
    }
    return c;
}

AlleleCounts count_alleles_masked(const uint8_t *row, const uint8_t *keep_mask, size_t n_individuals, size_t n_dropped)
{
    AlleleCounts c;
    const size_t full = n_individuals / 4;
    size_t b = 0;
    while (b < full) {
        const size_t end = full - b > kBytesPerSpill ? b + kBytesPerSpill : full;
        uint64_t acc = 0;
        for (; b < end; b++) acc += kCountTable[row[b] & keep_mask[b]];
        spill(acc, &c);
    }
    for (size_t i = full * 4; i < n_individuals; i++) {
        switch ((row[full] & keep_mask[full]) >> (2 * (i & 3)) & 3) {
            case kHomFirst: c.first += 2; break;
            case kMissing: c.missing += 1; break;
            case kHet: c.first += 1; c.second += 1; break;
            default: c.second += 2; break;
        }
    }
    // A dropped individual reads as 00, two copies of allele1.
    c.first -= 2 * static_cast<int64_t>(n_dropped);
    return c;
}

void add_missing_per_individual(const uint8_t *row, size_t n_individuals, int64_t *missing_per_individual)
{
    const size_t n_bytes = PackedGenotypes::bytes_per_row(n_individuals);
    for (size_t b = 0; b < n_bytes; b++) {
        // Code 01 is the only one with the low bit set and the high bit clear;
        // most bytes have no missing call and are passed over in one test.
        unsigned m = row[b] & ~(row[b] >> 1) & 0x55u;
        while (m != 0) {
            const unsigned k = static_cast<unsigned>(__builtin_ctz(m)) / 2;
            const size_t i = b * 4 + k;
            if (i < n_individuals) missing_per_individual[i] += 1;
            m &= m - 1;
        }
    }
}

}  // namespace tarnix
