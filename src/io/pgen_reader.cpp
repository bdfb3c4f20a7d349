#include "pgen_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace tarnix {

namespace {

constexpr size_t kVariantBlock = size_t{1} << 16;
// Records are read through a buffer of this size (or of the longest
// record, when one is longer), so memory stays the store plus this.
constexpr size_t kReadBuffer = size_t{8} << 20;
// Decoding spans at most, so the buffers stay bounded (16 x 8 MB) however
// many threads the run has; the page faults of the fresh store and the
// copies out of the page cache stop scaling well before.
constexpr size_t kMaxSpans = 16;

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0) close(fd);
    }
};

Status invalid(const std::string &path, const std::string &what)
{
    return Status::error(StatusCode::invalid_input, path + ": " + what);
}

Status pread_exact(int fd, const std::string &path, uint8_t *dst, size_t n, uint64_t offset)
{
    while (n > 0) {
        const ssize_t got = pread(fd, dst, n, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return Status::error(StatusCode::io_error, path + ": read error: " + strerror(errno));
        }
        if (got == 0) return invalid(path, "the file ended early (it shrank while being read)");
        dst += got;
        n -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return Status();
}

uint64_t little_endian(const uint8_t *p, int bytes)
{
    uint64_t v = 0;
    for (int b = bytes - 1; b >= 0; b--) v = (v << 8) | p[b];
    return v;
}

std::string hex_byte(unsigned v)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string{digits[(v >> 4) & 15], digits[v & 15]};
}

// Where each record is and how its main track is stored.
struct RecordIndex {
    std::vector<uint8_t> type;      // per variant
    std::vector<uint64_t> start;    // per variant, and one past the last
    // The rows of a .bed given as a .pgen (storage mode 01): already in
    // the store's encoding, no record type.
    bool plink1 = false;
};

// The header of a .pgen: storage mode, counts, and for the variable-width
// modes the record types and lengths of every variant.
Status read_header(int fd, const std::string &path, uint64_t file_size, size_t n_samples, size_t n_variants,
                   RecordIndex *index)
{
    uint8_t head[12] = {0};
    if (file_size < 3) return invalid(path, "too short for a .pgen file (expected the magic bytes 6C 1B first)");
    TARNIX_RETURN_IF_ERROR(pread_exact(fd, path, head, 3, 0));
    if (head[0] != 0x6C || head[1] != 0x1B)
        return invalid(path, "not a PLINK 2 .pgen file (expected the magic bytes 6C 1B first)");
    const uint8_t mode = head[2];
    const size_t row_bytes = PackedGenotypes::bytes_per_row(n_samples);
    index->type.assign(n_variants, 0);
    index->start.assign(n_variants + 1, 0);
    if (mode == 0x01) {
        // A PLINK 1 .bed under another name: no counts of its own.
        index->plink1 = true;
        for (size_t j = 0; j <= n_variants; j++) index->start[j] = 3 + j * row_bytes;
        return Status();
    }
    if (mode == 0x03 || mode == 0x04)
        return invalid(path, "storage mode " + hex_byte(mode) +
                                 " (fixed-width dosages) is not read; write the hard calls alone with: plink2 --pfile "
                                 "PREFIX --make-pgen erase-dosage --out NEWPREFIX");
    if (mode == 0x20 || mode == 0x21)
        return invalid(path, "storage mode " + hex_byte(mode) +
                                 " (its index in a separate file) is not read; rewrite it with: plink2 --pfile PREFIX "
                                 "--make-pgen --out NEWPREFIX");
    if (mode != 0x02 && mode != 0x10 && mode != 0x11)
        return invalid(path, "unknown storage mode " + hex_byte(mode) + " (expected 01, 02, 10 or 11 after 6C 1B)");
    if (file_size < 12) return invalid(path, "truncated in its header (" + std::to_string(file_size) + " bytes)");
    TARNIX_RETURN_IF_ERROR(pread_exact(fd, path, head, 12, 0));
    const uint64_t m = little_endian(head + 3, 4), n = little_endian(head + 7, 4);
    if (n != n_samples)
        return invalid(path, "holds " + std::to_string(n) + " samples, the .psam " + std::to_string(n_samples));
    if (m != n_variants)
        return invalid(path, "holds " + std::to_string(m) + " variants, the .pvar " + std::to_string(n_variants));
    const uint8_t format = head[11];
    const bool provisional_bits = (format >> 6) == 3;
    if (mode == 0x02) {
        const uint64_t first = 12 + (provisional_bits ? (n_variants + 7) / 8 : 0);
        for (size_t j = 0; j <= n_variants; j++) index->start[j] = first + j * row_bytes;
        return Status();
    }
    const unsigned widths = format & 15;
    if (widths > 7) return invalid(path, "unknown record-size layout " + std::to_string(widths) + " in byte 11 of the header");
    const int type_bits = widths < 4 ? 4 : 8;
    const int length_bytes = static_cast<int>(widths & 3) + 1;
    const int allele_count_bytes = (format >> 4) & 3;
    const size_t blocks = (n_variants + kVariantBlock - 1) / kVariantBlock;
    std::vector<uint8_t> offsets(8 * blocks);
    uint64_t at = 12;
    if (at + offsets.size() > file_size) return invalid(path, "truncated in its header (the variant block offsets)");
    TARNIX_RETURN_IF_ERROR(pread_exact(fd, path, offsets.data(), offsets.size(), at));
    at += offsets.size();
    std::vector<uint8_t> body;
    for (size_t b = 0; b < blocks; b++) {
        const size_t v0 = b * kVariantBlock, nb = std::min(kVariantBlock, n_variants - v0);
        const size_t type_size = type_bits == 4 ? (nb + 1) / 2 : nb;
        const size_t length_size = nb * static_cast<size_t>(length_bytes);
        const size_t rest = nb * static_cast<size_t>(allele_count_bytes) + (provisional_bits ? (nb + 7) / 8 : 0);
        if (at + type_size + length_size + rest > file_size)
            return invalid(path, "truncated in its header (the record types and lengths of variants " +
                                     std::to_string(v0 + 1) + " to " + std::to_string(v0 + nb) + ")");
        body.resize(type_size + length_size);
        TARNIX_RETURN_IF_ERROR(pread_exact(fd, path, body.data(), body.size(), at));
        at += type_size + length_size + rest;
        uint64_t pos = little_endian(offsets.data() + 8 * b, 8);
        for (size_t k = 0; k < nb; k++) {
            index->type[v0 + k] = type_bits == 8 ? body[k] : static_cast<uint8_t>((body[k / 2] >> (4 * (k & 1))) & 15);
            index->start[v0 + k] = pos;
            pos += little_endian(body.data() + type_size + k * static_cast<size_t>(length_bytes), length_bytes);
        }
        index->start[v0 + nb] = pos;
    }
    return Status();
}

// The 2-bit categories of the .pgen (0 hom REF, 1 het, 2 hom ALT, 3
// missing) as the store's codes, ALT being A1: 0 -> 3, 1 -> 2, 2 -> 0,
// 3 -> 1. Per pair of bits: high = not high, low = not (high xor low).
inline uint64_t store_codes(uint64_t w)
{
    constexpr uint64_t kHigh = 0xAAAAAAAAAAAAAAAAull, kLow = 0x5555555555555555ull;
    return (~w & kHigh) | (~(w ^ (w >> 1)) & kLow);
}
constexpr uint8_t kStoreCode[4] = {3, 2, 0, 1};

void translate_row(const uint8_t *src, uint8_t *dst, size_t bytes)
{
    size_t k = 0;
    for (; k + 8 <= bytes; k += 8) {
        uint64_t w;
        std::memcpy(&w, src + k, 8);
        w = store_codes(w);
        std::memcpy(dst + k, &w, 8);
    }
    for (; k < bytes; k++) dst[k] = static_cast<uint8_t>(store_codes(src[k]));
}

// Swaps the two homozygous codes (store 0 and 3) of a row: an inverted
// LD-compressed record is its reference with REF and ALT exchanged.
void invert_row(uint8_t *row, size_t bytes)
{
    for (size_t k = 0; k < bytes; k++) {
        const uint8_t b = row[k];
        const uint8_t same = static_cast<uint8_t>(~((b >> 1) ^ b) & 0x55);  // low bit of pairs with equal bits
        row[k] = static_cast<uint8_t>(b ^ (same * 3));
    }
}

inline void set_code(uint8_t *row, uint32_t sample, uint8_t code)
{
    uint8_t &b = row[sample >> 2];
    const int shift = 2 * static_cast<int>(sample & 3);
    b = static_cast<uint8_t>((b & ~(3u << shift)) | (code << shift));
}

// One record being decoded: a cursor over its bytes that fails, naming the
// variant, instead of reading past the record's end.
class RecordCursor {
  public:
    RecordCursor(const uint8_t *p, size_t n) : p_(p), end_(p + n) {}
    bool take(size_t n, const uint8_t **out)
    {
        if (static_cast<size_t>(end_ - p_) < n) return false;
        *out = p_;
        p_ += n;
        return true;
    }
    bool varint(uint32_t *out)
    {
        uint64_t v = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            if (p_ == end_) return false;
            const uint8_t b = *p_++;
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) {
                if (v > 0xFFFFFFFFull) return false;
                *out = static_cast<uint32_t>(v);
                return true;
            }
        }
        return false;
    }

  private:
    const uint8_t *p_, *end_;
};

// Applies a difference list of (sample, category) pairs to `row` (store
// codes). Returns "" or what is wrong with the list.
std::string apply_difflist(RecordCursor *c, size_t n_samples, uint8_t *row)
{
    uint32_t length = 0;
    if (!c->varint(&length)) return "truncated difference list";
    if (length == 0) return "";
    if (length > n_samples) return "difference list of " + std::to_string(length) + " entries for " + std::to_string(n_samples) + " samples";
    const size_t groups = (length + 63) / 64;
    const int id_bytes = n_samples <= (1u << 8) ? 1 : n_samples <= (1u << 16) ? 2 : n_samples <= (1u << 24) ? 3 : 4;
    const uint8_t *starts = nullptr, *sizes = nullptr, *codes = nullptr;
    if (!c->take(groups * static_cast<size_t>(id_bytes), &starts) || !c->take(groups - 1, &sizes) ||
        !c->take((length + 3) / 4, &codes))
        return "truncated difference list";
    uint32_t id = 0;
    for (uint32_t k = 0; k < length; k++) {
        if ((k & 63) == 0) {
            id = static_cast<uint32_t>(little_endian(starts + (k / 64) * static_cast<size_t>(id_bytes), id_bytes));
        } else {
            uint32_t delta = 0;
            if (!c->varint(&delta)) return "truncated difference list";
            if (delta == 0) return "difference list not in increasing sample order";
            id += delta;
        }
        if (id >= n_samples) return "difference list names sample " + std::to_string(id) + " of " + std::to_string(n_samples);
        set_code(row, id, kStoreCode[(codes[k / 4] >> (2 * (k & 3))) & 3]);
    }
    return "";
}

// The two categories of a one-bit record, indexed by its first byte.
bool one_bit_pair(uint8_t byte, uint8_t *low, uint8_t *high)
{
    switch (byte) {
        case 1: *low = 0, *high = 1; return true;
        case 2: *low = 0, *high = 2; return true;
        case 3: *low = 0, *high = 3; return true;
        case 5: *low = 1, *high = 2; return true;
        case 6: *low = 1, *high = 3; return true;
        case 9: *low = 2, *high = 3; return true;
        default: return false;
    }
}

// Decodes one record's main track into `row` (store codes); `reference`
// is the row of the last record that was not LD-compressed, `plink1` says
// the record is a .bed row. Returns "" or what is wrong.
std::string decode_record(uint8_t type, bool plink1, const uint8_t *rec, size_t rec_size, size_t n_samples,
                          const uint8_t *reference, uint8_t *row)
{
    const size_t bytes = PackedGenotypes::bytes_per_row(n_samples);
    RecordCursor c(rec, rec_size);
    const uint8_t *p = nullptr;
    if (plink1) {
        if (!c.take(bytes, &p)) return "truncated record";
        std::memcpy(row, p, bytes);
        return "";
    }
    switch (type & 7) {
        case 0:
            if (!c.take(bytes, &p)) return "truncated record (" + std::to_string(rec_size) + " bytes, a 2-bit row needs " + std::to_string(bytes) + ")";
            translate_row(p, row, bytes);
            return "";
        case 1: {
            uint8_t low = 0, high = 0;
            if (!c.take(1, &p)) return "truncated record";
            if (!one_bit_pair(p[0], &low, &high)) return "unknown category pair " + std::to_string(p[0]) + " of a one-bit record";
            const uint8_t *bits = nullptr;
            if (!c.take((n_samples + 7) / 8, &bits)) return "truncated record";
            // Eight samples a bitarray byte, two row bytes, by one table per
            // category pair built once.
            static const std::vector<uint16_t> spread = [] {
                std::vector<uint16_t> t(16 * 256, 0);
                for (unsigned pair = 0; pair < 16; pair++) {
                    uint8_t l = 0, h = 0;
                    if (!one_bit_pair(static_cast<uint8_t>(pair), &l, &h)) continue;
                    for (unsigned v = 0; v < 256; v++) {
                        uint16_t w = 0;
                        for (int s = 0; s < 8; s++)
                            w = static_cast<uint16_t>(w | (((v >> s) & 1) ? kStoreCode[h] : kStoreCode[l]) << (2 * s));
                        t[pair * 256 + v] = w;
                    }
                }
                return t;
            }();
            const uint16_t *table = spread.data() + 256 * p[0];
            size_t k = 0;
            for (; k + 2 <= bytes; k += 2) {
                const uint16_t w = table[bits[k / 2]];
                row[k] = static_cast<uint8_t>(w);
                row[k + 1] = static_cast<uint8_t>(w >> 8);
            }
            if (k < bytes) row[k] = static_cast<uint8_t>(table[bits[k / 2]]);
            return apply_difflist(&c, n_samples, row);
        }
        case 2:
        case 3: {
            if (reference == nullptr) return "LD-compressed record without a preceding record in its block";
            if (reference != row) std::memcpy(row, reference, bytes);
            const std::string e = apply_difflist(&c, n_samples, row);
            if (e.empty() && (type & 7) == 3) invert_row(row, bytes);
            return e;
        }
        case 4:
        case 6:
        case 7:
            std::memset(row, kStoreCode[(type & 7) - 4] * 0x55, bytes);
            return apply_difflist(&c, n_samples, row);
        default:
            return "record type " + std::to_string(type) + " (main track 5, reserved) is not read";
    }
}

// Sequential reads of records through one buffer.
class RecordStream {
  public:
    RecordStream(int fd, const std::string &path) : fd_(fd), path_(path) {}
    // Points *out at bytes [offset, offset + n) of the file.
    Status view(uint64_t offset, size_t n, const uint8_t **out)
    {
        if (offset < start_ || offset + n > start_ + filled_) {
            // No more than the file holds from here: a small file gets a
            // small buffer.
            const size_t len = std::max(n, static_cast<size_t>(std::min<uint64_t>(kReadBuffer, size_ - offset)));
            if (buffer_.size() < len) buffer_.resize(len);
            TARNIX_RETURN_IF_ERROR(pread_exact(fd_, path_, buffer_.data(), len, offset));
            start_ = offset;
            filled_ = len;
        }
        *out = buffer_.data() + (offset - start_);
        return Status();
    }
    void set_size(uint64_t size) { size_ = size; }

  private:
    int fd_;
    const std::string &path_;
    std::vector<uint8_t> buffer_;
    uint64_t start_ = 0, size_ = 0;
    size_t filled_ = 0;
};

// Whether a record type leans on the record before it (LD-compressed).
inline bool ld_compressed(const RecordIndex &index, size_t j)
{
    return !index.plink1 && ((index.type[j] & 7) == 2 || (index.type[j] & 7) == 3);
}

// Decodes store rows [r0, r1) (kept[r] is row r's variant) reading from
// variant j0 on, which is not LD-compressed or starts a block.
template <typename VariantError>
Status decode_span(int fd, const std::string &path, uint64_t size, const RecordIndex &index, size_t N,
                   const std::vector<size_t> &kept, size_t r0, size_t r1, size_t j0, PackedGenotypes *rows,
                   const VariantError &variant_error)
{
    const size_t bytes = PackedGenotypes::bytes_per_row(N);
    RecordStream stream(fd, path);
    stream.set_size(size);
    std::vector<uint8_t> scratch(bytes);
    const uint8_t *reference = nullptr;
    size_t next = r0;
    for (size_t j = j0; next < r1; j++) {
        if (j % kVariantBlock == 0) reference = nullptr;
        const uint8_t type = index.type[j];
        const bool ld = ld_compressed(index, j);
        const bool wanted = kept[next] == j;
        // A record that is neither a row nor a later record's reference
        // needs no decoding.
        if (!wanted && ld) continue;
        uint8_t *row = wanted ? rows->row(next) : scratch.data();
        const size_t len = static_cast<size_t>(index.start[j + 1] - index.start[j]);
        const uint8_t *rec = nullptr;
        TARNIX_RETURN_IF_ERROR(stream.view(index.start[j], len, &rec));
        const std::string e = decode_record(type, index.plink1, rec, len, N, reference, row);
        if (!e.empty()) return variant_error(j, e);
        if (wanted) {
            rows->clear_padding(next);
            next++;
        } else {
            const size_t used = N & 3;
            if (used != 0) row[bytes - 1] &= static_cast<uint8_t>((1u << (2 * used)) - 1);
        }
        if (!ld) reference = row;
    }
    return Status();
}

}  // namespace

Status read_pgen_rows(const std::string &path, const PgenLayout &layout, size_t first, size_t count,
                      PackedGenotypes *out)
{
    *out = PackedGenotypes();
    const size_t N = layout.n_samples, M = layout.keep.size();
    std::vector<size_t> kept;  // the variant of each store row in range
    for (size_t j = 0, r = 0; j < M && kept.size() < count; j++)
        if (layout.keep[j] && r++ >= first) kept.push_back(j);
    if (kept.size() != count)
        return Status::error(StatusCode::internal, path + ": rows " + std::to_string(first) + " + " + std::to_string(count) +
                                                       " lie beyond its kept variants");
    Fd f;
    f.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) return Status::error(StatusCode::io_error, path + ": cannot open: " + strerror(errno));
    struct stat st;
    if (fstat(f.fd, &st) != 0) return Status::error(StatusCode::io_error, path + ": cannot read its size: " + strerror(errno));
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    RecordIndex index;
    TARNIX_RETURN_IF_ERROR(read_header(f.fd, path, size, N, M, &index));
    const auto variant_error = [&](size_t j, const std::string &what) {
        const std::string name = layout.variant_name ? layout.variant_name(j) : "variant " + std::to_string(j + 1);
        return invalid(path, name + ": " + what);
    };
    // A file cut short fails on every process alike, whichever rows it reads.
    for (size_t j = 0; j < M; j++)
        if (index.start[j + 1] < index.start[j] || index.start[j + 1] > size)
            return variant_error(j, "truncated record (the file has " + std::to_string(size) + " bytes, the record ends at byte " +
                                        std::to_string(index.start[j + 1]) + ")");

    const size_t bytes = PackedGenotypes::bytes_per_row(N);
    PackedGenotypes rows;
    try {
        rows = PackedGenotypes(N, count, ByteBlock::anonymous(count * bytes));
    } catch (const std::bad_alloc &) {
        return Status::error(StatusCode::out_of_memory, path + ": cannot allocate " + std::to_string(count * bytes) + " bytes for the genotypes");
    }
    if (count == 0) {
        *out = std::move(rows);
        return Status();
    }
#ifdef POSIX_FADV_SEQUENTIAL
    posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    // Every record that is not LD-compressed starts afresh, so the rows are
    // cut into spans that decode side by side, each from the last such
    // record at or before its first row. The rows do not depend on the cut.
    const size_t spans = std::min({count, static_cast<size_t>(std::max(0, layout.workers)) + 1, kMaxSpans});
    std::vector<Status> status(spans);
    const auto decode = [&](size_t k) {
        const size_t r0 = count * k / spans, r1 = count * (k + 1) / spans;
        size_t j0 = kept[r0];
        while (j0 % kVariantBlock != 0 && ld_compressed(index, j0)) j0--;
        status[k] = decode_span(f.fd, path, size, index, N, kept, r0, r1, j0, &rows, variant_error);
    };
    std::vector<std::thread> workers;
    try {
        for (size_t k = 1; k < spans; k++) workers.emplace_back(decode, k);
    } catch (const std::system_error &) {
        // No thread to be had: the spans left run on this one.
        for (size_t k = workers.size() + 1; k < spans; k++) decode(k);
    }
    decode(0);
    for (std::thread &t : workers) t.join();
    // The first error in file order, whichever span met it first.
    for (const Status &st : status) TARNIX_RETURN_IF_ERROR(st);
    *out = std::move(rows);
    return Status();
}

}  // namespace tarnix
