/*
 * Folds bytes into a running 64-bit state, one little-endian word at a time. Bytes that do not
 * fill a word wait in pending_ until a later add completes it, which makes the digest independent
 * of how the input was split.
 */
#include "content_hash.h"

#include <cstdio>
#include <cstring>

namespace tarnix {

namespace {

// r must be 1 to 63; at 0 the right shift would be by 64, which is undefined.
inline uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// SplitMix64's finaliser: every input bit reaches every output bit.
inline uint64_t avalanche(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

}  // namespace

void ContentHash::mix(uint64_t word)
{
    // One multiply per 8 bytes keeps hashing a biobank's genotypes a small
    // share of reading them.
    h_ = rotl(h_ ^ (word * 0x87c37b91114253d5ull), 31) * 0x4cf5ad432745937full + 0x52dce729ull;
}

// Tops up the waiting word, mixes whole words, then stores the rest. With 3 bytes waiting, adding
// 10 uses 5 to finish the word and leaves 5 waiting.
void ContentHash::add(const void *data, size_t n)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    length_ += n;
    while (n > 0 && pending_bytes_ != 0) {
        pending_ |= uint64_t(*p++) << (8 * pending_bytes_);
        n--;
        if (++pending_bytes_ == 8) {
            mix(pending_);
            pending_ = 0;
            pending_bytes_ = 0;
        }
    }
    for (; n >= 8; n -= 8, p += 8) {
        uint64_t w = 0;
        for (int b = 0; b < 8; b++) w |= uint64_t(p[b]) << (8 * b);
        mix(w);
    }
    for (; n > 0; n--) pending_ |= uint64_t(*p++) << (8 * pending_bytes_++);
}

void ContentHash::add_u64(uint64_t v)
{
    unsigned char b[8];
    for (int i = 0; i < 8; i++) b[i] = static_cast<unsigned char>(v >> (8 * i));
    add(b, 8);
}

void ContentHash::add_double(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    add_u64(bits);
}

void ContentHash::add_string(const std::string &s)
{
    add_u64(s.size());
    add(s.data(), s.size());
}

// Works on a copy of the state, so adding may continue afterwards. The length separates inputs
// that differ only in trailing zero bytes, which leave the same pending_.
uint64_t ContentHash::digest() const
{
    uint64_t h = h_;
    if (pending_bytes_ != 0) h = rotl(h ^ (pending_ * 0x87c37b91114253d5ull), 31) * 0x4cf5ad432745937full;
    return avalanche(h ^ length_);
}

std::string hex_digest(uint64_t digest)
{
    // Sixteen digits and the terminator; leading zeros are kept, so 255 ends in ff after fourteen
    // zeros.
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(digest));
    return b;
}

}  // namespace tarnix
