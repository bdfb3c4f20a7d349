#include "byte_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace tarnix {

ByteBlock::ByteBlock(std::vector<uint8_t> owned) : owned_(std::move(owned))
{
    data_ = owned_.data();
    size_ = owned_.size();
}

ByteBlock::ByteBlock(const ByteBlock &o) : owned_(o.data_, o.data_ + o.size_)
{
    data_ = owned_.data();
    size_ = owned_.size();
}

ByteBlock &ByteBlock::operator=(const ByteBlock &o)
{
    if (this != &o) *this = ByteBlock(o);
    return *this;
}

ByteBlock::ByteBlock(ByteBlock &&o) noexcept { *this = std::move(o); }

ByteBlock &ByteBlock::operator=(ByteBlock &&o) noexcept
{
    if (this == &o) return *this;
    release();
    // A moved vector keeps its buffer, so data_ stays valid for owned bytes.
    owned_ = std::move(o.owned_);
    map_base_ = o.map_base_;
    map_len_ = o.map_len_;
    writable_ = o.writable_;
    anonymous_ = o.anonymous_;
    data_ = o.data_;
    size_ = o.size_;
    o.owned_.clear();
    o.map_base_ = nullptr;
    o.map_len_ = 0;
    o.writable_ = false;
    o.anonymous_ = false;
    o.data_ = nullptr;
    o.size_ = 0;
    return *this;
}

ByteBlock::~ByteBlock() { release(); }

void ByteBlock::release()
{
    if (map_base_ != nullptr) munmap(map_base_, map_len_);
    map_base_ = nullptr;
    map_len_ = 0;
    writable_ = false;
    anonymous_ = false;
    owned_ = std::vector<uint8_t>();
    data_ = nullptr;
    size_ = 0;
}

Status ByteBlock::map_file(int fd, off_t offset, size_t n, ByteBlock *out)
{
    *out = ByteBlock();
    if (n == 0) return Status();
    const off_t page = static_cast<off_t>(sysconf(_SC_PAGESIZE));
    const off_t start = offset - offset % page;
    const size_t lead = static_cast<size_t>(offset - start);
    // Read-only at first: populating a writable private mapping would copy
    // every page at once, the very cost the mapping is there to avoid.
    void *p = mmap(nullptr, lead + n, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, start);
    if (p == MAP_FAILED)
        return Status::error(StatusCode::io_error, std::string("cannot map the file: ") + strerror(errno));
    out->map_base_ = p;
    out->map_len_ = lead + n;
    out->data_ = static_cast<uint8_t *>(p) + lead;
    out->size_ = n;
    return Status();
}

namespace {
size_t whole_pages(size_t n)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}
}  // namespace

ByteBlock ByteBlock::anonymous(size_t n)
{
    ByteBlock b;
    // Never an empty mapping, so that data() is a valid pointer even for
    // no bytes.
    const size_t len = whole_pages(n > 0 ? n : 1);
    void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // No transparent huge page advice: where the system compacts memory on
    // demand for advised ranges, the first touch of a block stalled for up
    // to a third of a BCF read when the page cache held the input, against
    // a steady few percent in small pages.
    b.map_base_ = p;
    b.map_len_ = len;
    b.writable_ = true;
    b.anonymous_ = true;
    b.data_ = static_cast<uint8_t *>(p);
    b.size_ = n;
    return b;
}

void ByteBlock::grow(size_t n)
{
    if (n <= size_) return;
    if (n > map_len_) {
        // The kernel moves page table entries, not bytes: growing a large
        // block costs no copy and no second touch of its pages.
        const size_t len = whole_pages(n);
        void *p = mremap(map_base_, map_len_, len, MREMAP_MAYMOVE);
        if (p == MAP_FAILED) throw std::bad_alloc();
        map_base_ = p;
        map_len_ = len;
        data_ = static_cast<uint8_t *>(p);
    }
    size_ = n;
}

uint8_t *ByteBlock::data()
{
    if (map_base_ != nullptr && !writable_) {
        if (mprotect(map_base_, map_len_, PROT_READ | PROT_WRITE) == 0) {
            writable_ = true;
        } else {
            // Never seen in practice, but a copy is always a correct answer.
            *this = ByteBlock(std::vector<uint8_t>(data_, data_ + size_));
        }
    }
    return data_;
}

void ByteBlock::shrink(size_t n)
{
    if (n >= size_) return;
    size_ = n;
    if (map_base_ == nullptr) {
        owned_.resize(n);
        data_ = owned_.data();
    } else if (anonymous_) {
        const size_t keep = whole_pages(n > 0 ? n : 1);
        if (keep < map_len_ && munmap(static_cast<uint8_t *>(map_base_) + keep, map_len_ - keep) == 0) map_len_ = keep;
    }
}

bool ByteBlock::operator==(const ByteBlock &o) const
{
    return size_ == o.size_ && (size_ == 0 || std::memcmp(data_, o.data_, size_) == 0);
}

}  // namespace tarnix
