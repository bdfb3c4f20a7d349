// A 64-bit digest of bytes, for telling one run's data and state from
// another's and for catching a damaged checkpoint. Not a cryptographic
// hash: it guards against accidents, not against someone forging a file.
#ifndef TARNIX_ENGINE_CONTENT_HASH_H
#define TARNIX_ENGINE_CONTENT_HASH_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnix {

// Feed bytes in any pieces; the digest depends only on the bytes in order,
// not on how they were split, and is the same on every platform.
class ContentHash {
  public:
    void add(const void *data, size_t n);
    void add_u64(uint64_t v);                // as 8 little-endian bytes
    void add_double(double v);               // its bits, so -0.0 and 0.0 differ
    void add_string(const std::string &s);   // length first, so "ab","c" differs from "a","bc"
    uint64_t digest() const;

  private:
    void mix(uint64_t word);
    uint64_t h_ = 0x9e3779b97f4a7c15ull;
    uint64_t length_ = 0;
    uint64_t pending_ = 0;  // bytes of the word being filled, little-endian
    int pending_bytes_ = 0;
};

// The digest as 16 lower-case hexadecimal digits.
std::string hex_digest(uint64_t digest);

}  // namespace tarnix

#endif
