// The bytes behind a genotype matrix: memory of its own (a vector, or fresh
// pages mapped for a decoding reader to fill) or a private mapping of the
// file the matrix was read from. Mapping a .bed that sits in the page cache
// costs neither a copy nor the first touch of fresh memory, which on many
// systems (virtual machines most of all) is the larger part of a load;
// inputs that must be decoded are written once into fresh pages.
#ifndef TARNIX_BYTE_BLOCK_H
#define TARNIX_BYTE_BLOCK_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "status.h"

namespace tarnix {

class ByteBlock {
  public:
    ByteBlock() = default;
    // Takes over `owned` (no copy).
    ByteBlock(std::vector<uint8_t> owned);  // NOLINT: implicit, a vector is a block
    // A copy is always memory of its own, so it never depends on the file.
    ByteBlock(const ByteBlock &o);
    ByteBlock &operator=(const ByteBlock &o);
    ByteBlock(ByteBlock &&o) noexcept;
    ByteBlock &operator=(ByteBlock &&o) noexcept;
    ~ByteBlock();

    // Maps bytes [offset, offset + n) of the open file `fd` privately and
    // faults them in at once. Writes through data() never reach the file:
    // the system copies a page on its first write. The file must keep at
    // least offset + n bytes while the block lives; reading a page it has
    // lost since raises SIGBUS. The descriptor may be closed afterwards.
    // On error (a file system that cannot map, no address space) *out is
    // left empty and the status says why; the caller may read instead.
    static Status map_file(int fd, off_t offset, size_t n, ByteBlock *out);

    // n writable bytes of fresh memory, all zero, mapped on their own so
    // that grow() never copies them and shrink() gives pages back. Pages
    // become resident only as they are first written. Throws std::bad_alloc.
    static ByteBlock anonymous(size_t n);
    // Makes a block from anonymous() n bytes long (n >= size(); the content
    // of the new bytes is unspecified), moving its pages to a larger mapping
    // where it cannot grow in place. Pointers into the block are invalid
    // afterwards. Throws std::bad_alloc, leaving the block as it was.
    void grow(size_t n);

    const uint8_t *data() const { return data_; }
    // Writable bytes. A mapped block is made writable on the first call
    // (or, should the system refuse, replaced by a copy), so the first call
    // must not race another: readers share a block through the const one.
    uint8_t *data();
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Whether the bytes are a mapping of a file (anonymous() blocks are not).
    bool mapped() const { return map_base_ != nullptr && !anonymous_; }

    // Keeps the first n bytes (n <= size()); an anonymous() block gives the
    // whole pages past them back to the system.
    void shrink(size_t n);

    bool operator==(const ByteBlock &o) const;
    bool operator!=(const ByteBlock &o) const { return !(*this == o); }

  private:
    void release();

    std::vector<uint8_t> owned_;
    void *map_base_ = nullptr;  // page-aligned start of the mapping
    size_t map_len_ = 0;
    bool writable_ = false;
    bool anonymous_ = false;
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace tarnix

#endif
