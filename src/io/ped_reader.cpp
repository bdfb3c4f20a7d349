#include "ped_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "allele_counts.h"
#include "bim_fam.h"
#include "cpu_features.h"
#include "ped_quick_codes.h"
#include "text_fields.h"

namespace tarnix {

namespace {

// The .ped file handed out line by line in one pass, with no copy of a line
// and no per-line system call. A regular file is mapped and its lines are
// views of the page cache; the pages behind are dropped from the mapping
// as the reading moves on, so the process holds a window of the file, not
// the file. Where a file cannot be mapped it is read in large pieces.
class PedLines {
  public:
    ~PedLines()
    {
        if (map_ != nullptr) munmap(map_, map_len_);
        if (fd_ >= 0) close(fd_);
    }
    Status open(const std::string &path)
    {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return Status::error(StatusCode::io_error, path + ": cannot open: " + strerror(errno));
        path_ = path;
        struct stat st;
        if (fstat(fd_, &st) != 0) return Status::error(StatusCode::io_error, path + ": cannot read its size: " + strerror(errno));
        // Its size bounds the number of individuals (see read_ped).
        if (!S_ISREG(st.st_mode)) return Status::error(StatusCode::io_error, path + ": not a regular file (a .ped is read from a file of known size)");
        size_ = static_cast<uint64_t>(st.st_size);
        if (size_ > 0 && size_ <= SIZE_MAX) {
            void *p = mmap(nullptr, static_cast<size_t>(size_), PROT_READ, MAP_PRIVATE, fd_, 0);
            if (p != MAP_FAILED) {
                map_ = static_cast<char *>(p);
                map_len_ = static_cast<size_t>(size_);
                madvise(map_, map_len_, MADV_SEQUENTIAL);
                data_ = map_;
                end_ = map_len_;
                eof_ = true;
                return Status();
            }
        }
#ifdef POSIX_FADV_SEQUENTIAL
        posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
        // A small file is read whole; a large one in pieces of several lines.
        cap_ = size_ + 1 < kInitialBytes ? static_cast<size_t>(size_) + 1 : kInitialBytes;
        buf_.reset(new char[cap_]);  // left uninitialised: read() fills it
        data_ = buf_.get();
        return Status();
    }
    // Bytes of the file when it was opened.
    uint64_t size() const { return size_; }
    // The next line without its ending (LF, or CRLF); false at the end or on
    // a read error (see error()). The view is valid until the next call.
    bool next(std::string_view *line)
    {
        if (map_ != nullptr) slide_window();
        size_t scanned = begin_;  // bytes before it hold no line feed
        for (;;) {
            const char *nl = static_cast<const char *>(memchr(data_ + scanned, '\n', end_ - scanned));
            size_t stop;
            if (nl != nullptr) {
                stop = static_cast<size_t>(nl - data_);
            } else if (!eof_) {
                scanned = end_ - begin_;
                if (!refill()) return false;
                scanned += begin_;
                continue;
            } else if (begin_ < end_) {
                stop = end_;  // a last line without a line feed
            } else {
                return false;
            }
            size_t len = stop - begin_;
            if (len > 0 && data_[begin_ + len - 1] == '\r') len--;
            *line = std::string_view(data_ + begin_, len);
            begin_ = stop < end_ ? stop + 1 : stop;
            line_number_++;
            return true;
        }
    }
    Status error() const
    {
        if (failed_) return Status::error(StatusCode::io_error, path_ + ": read error: " + strerror(saved_errno_));
        return Status();
    }
    int64_t line_number() const { return line_number_; }

  private:
    // A PED line runs to megabytes; pieces of several lines make the system
    // calls and the line-feed scan cheap next to the decoding.
    static constexpr size_t kInitialBytes = size_t{8} << 20;

    // Drops the whole pages before the next line from the mapping (the
    // page cache keeps them) and asks for the pages ahead at once, which
    // costs less than a fault every few pages. The process holds at most
    // about four steps of the file.
    static constexpr size_t kWindowStep = size_t{2} << 20;
    void slide_window()
    {
        if (begin_ < dropped_ + kWindowStep && begin_ + 2 * kWindowStep <= ahead_) return;
        static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t drop_to = begin_ / page * page;
        if (drop_to > dropped_) {
            madvise(map_ + dropped_, drop_to - dropped_, MADV_DONTNEED);
            dropped_ = drop_to;
        }
#ifdef MADV_POPULATE_READ
        const size_t from = ahead_ > drop_to ? ahead_ : drop_to;
        const size_t to = begin_ + 3 * kWindowStep < map_len_ ? begin_ + 3 * kWindowStep : map_len_;
        if (to > from) madvise(map_ + from, to - from, MADV_POPULATE_READ);  // advice: a failure only means faults later
        ahead_ = to > ahead_ ? to : ahead_;
#endif
    }

    // Moves the unfinished line to the front (growing the buffer when it
    // fills it) and reads more after it. False on a read error.
    bool refill()
    {
        if (begin_ > 0) {
            memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (end_ == cap_) {
            std::unique_ptr<char[]> bigger(new char[2 * cap_]);
            memcpy(bigger.get(), buf_.get(), end_);
            buf_ = std::move(bigger);
            cap_ *= 2;
        }
        data_ = buf_.get();
        for (;;) {
            const ssize_t got = read(fd_, buf_.get() + end_, cap_ - end_);
            if (got < 0) {
                if (errno == EINTR) continue;
                failed_ = true;
                saved_errno_ = errno;
                return false;
            }
            if (got == 0) eof_ = true;
            end_ += static_cast<size_t>(got);
            return true;
        }
    }

    int fd_ = -1;
    std::string path_;
    uint64_t size_ = 0;
    char *map_ = nullptr;  // the whole file, when mapped
    size_t map_len_ = 0, dropped_ = 0, ahead_ = 0;
    std::unique_ptr<char[]> buf_;  // otherwise pieces of it
    const char *data_ = nullptr;   // map_ or buf_
    size_t cap_ = 0, begin_ = 0, end_ = 0;
    bool eof_ = false, failed_ = false;
    int saved_errno_ = 0;
    int64_t line_number_ = 0;
};

// The alleles met so far at one marker, in order of appearance.
struct MarkerAlleles {
    std::string first, second;
};

// Which allele a token is: 0 the first met, 1 the second, 2 a third
// (an error), with the marker's alleles updated as they are met. *quick
// mirrors one-character alleles for the fast path: the first in its low
// 16 bits, the second in its high 16 bits, kUnset for unset or longer.
constexpr uint32_t kUnset = 0x100;  // no byte equals it

inline int classify(MarkerAlleles &a, uint32_t *quick, const char *t, size_t len)
{
    const std::string_view v(t, len);
    if (a.first.empty()) {
        a.first.assign(t, len);
        if (len == 1) *quick = (*quick & 0xFFFF0000u) | static_cast<unsigned char>(*t);
        return 0;
    }
    if (v == a.first) return 0;
    if (a.second.empty()) {
        a.second.assign(t, len);
        if (len == 1) *quick = (*quick & 0xFFFFu) | (static_cast<uint32_t>(static_cast<unsigned char>(*t)) << 16);
        return 1;
    }
    if (v == a.second) return 1;
    return 2;
}

inline bool is_space(char c) { return c == ' ' || c == '\t'; }

// Swaps the two homozygous codes of a row (00 <-> 11), leaving het and
// missing alone: what exchanging allele1 and allele2 means for the codes.
void swap_alleles(uint8_t *row, size_t n_bytes)
{
    for (size_t b = 0; b < n_bytes; b++) {
        const unsigned v = row[b];
        const unsigned hom = ~(v ^ (v >> 1)) & 0x55u;  // low bit of each pair whose two bits agree
        row[b] = static_cast<uint8_t>(v ^ (hom * 3));
    }
}

// Markers per step of the fast path: a step with anything unusual (an
// allele not met before, another layout) is done again marker by marker,
// so a rare new allele costs a few dozen markers, not the line.
constexpr size_t kChunk = 64;

// Fast path for one marker of the usual layout: `x` holds its four bytes
// (blank, allele, blank, allele; first byte lowest), `quick` the marker's
// one-character alleles. Returns the code; clears *ok unless both alleles
// are known or 0 and both blanks are blanks; adds a half-missing call to
// *half.
inline uint32_t quick_code(uint32_t x, uint32_t quick, uint32_t *ok, uint32_t *half)
{
    const uint32_t s0 = x & 0xFF, a = (x >> 8) & 0xFF, s1 = (x >> 16) & 0xFF, b = x >> 24;
    const uint32_t f = quick & 0xFFFF, t = quick >> 16;
    const uint32_t af = a == f, at = a == t, a0 = a == '0', bf = b == f, bt = b == t, b0 = b == '0';
    const uint32_t sep = (s0 == ' ' || s0 == '\t') & (s1 == ' ' || s1 == '\t');
    *ok &= sep & (af | at | a0) & (bf | bt | b0);
    *half += a0 ^ b0;
    const uint32_t miss = a0 | b0;
    return (((af | bf) & ~miss) << 1) | ((af & bf) | miss);
}

// The per-marker state of the reading: alleles met, the fast path's copy of
// them, and the codes of the last individuals not yet written to the rows.
class PedDecoder {
  public:
    explicit PedDecoder(size_t n_markers) : M_(n_markers) {}

    // May throw std::bad_alloc.
    void allocate()
    {
        alleles_.resize(M_);
        quick_.assign(M_, kUnset | (kUnset << 16));
        acc_.assign(M_, 0);
        panel_.resize(M_ * kPanelBytes);
    }

    const MarkerAlleles &alleles(size_t j) const { return alleles_[j]; }
    int64_t half_missing() const { return half_missing_; }

    Status field_count_error(const std::string &path, std::string_view line, int64_t ln) const
    {
        std::vector<std::string_view> f;
        split_fields(line, &f);
        return line_error(path, ln,
                          "expected " + std::to_string(6 + 2 * M_) + " fields (6 for the individual and 2 for each of the " + std::to_string(M_) +
                              " markers of the .map), found " + std::to_string(f.size()));
    }

    // Decodes the genotypes of individual i from `p` (just after the six
    // individual fields) to the end of `line`, into bits 2 * (i % 16) of
    // each marker's pending word.
    Status decode_line(const std::string &path, const std::vector<Marker> &markers, std::string_view line, const char *p, int64_t ln, size_t i)
    {
        const char *const end = line.data() + line.size(), *const genos = p;
        const int shift = 2 * static_cast<int>(i & 15);
        bool fixed = static_cast<size_t>(end - p) == 4 * M_;
        size_t j = 0;
        while (j < M_) {
            if (fixed) {
                const size_t j1 = j + kChunk < M_ ? j + kChunk : M_;
                if (decode_fixed(reinterpret_cast<const unsigned char *>(p), j, j1, shift)) {
                    p += 4 * (j1 - j);
                    j = j1;
                    continue;
                }
                const uint32_t keep = ~(3u << shift);
                for (size_t k = j; k < j1; k++) acc_[k] &= keep;
                for (; j < j1; j++) TARNIX_RETURN_IF_ERROR(decode_marker(path, markers, line, p, ln, j, shift));
                // A token longer than one byte or a wider gap moves every
                // later marker off its fixed place.
                if (p != genos + 4 * j) fixed = false;
                continue;
            }
            TARNIX_RETURN_IF_ERROR(decode_marker(path, markers, line, p, ln, j, shift));
            j++;
        }
        while (p < end && is_space(*p)) p++;
        if (p != end) return field_count_error(path, line, ln);
        return Status();
    }

    // Moves the pending words (individual i and up to 15 before it) to
    // the panel and clears them.
    void stage(size_t i)
    {
        const size_t at = 4 * ((i >> 4) & 15);
        for (size_t j = 0; j < M_; j++) {
            const uint32_t v = acc_[j];
            uint8_t *dst = panel_.data() + j * kPanelBytes + at;
            for (int k = 0; k < 4; k++) dst[k] = static_cast<uint8_t>(v >> (8 * k));
            acc_[j] = 0;
        }
    }

    // Copies the panel's individuals (the one in which individual i, the
    // last read, falls) to the rows.
    void flush(uint8_t *block, size_t stride, size_t i)
    {
        const size_t first = i & ~size_t{255}, n_bytes = ((i - first) >> 2) + 1, at = first >> 2;
        for (size_t j = 0; j < M_; j++) memcpy(block + j * stride + at, panel_.data() + j * kPanelBytes, n_bytes);
    }

  private:
    // Markers [j0, j1) of the usual layout starting at q, all at once: true
    // when every one of them passed (codes added, half-missing counted);
    // false leaves codes of the step in the pending words for the caller to
    // clear.
    bool decode_fixed(const unsigned char *q, size_t j0, size_t j1, int shift)
    {
        size_t j = j0;
        uint32_t ok = 1, half = 0;
        static const bool avx2 = simd_level() >= SimdLevel::avx2;
        if (avx2) {
            const size_t done = ped_quick_codes_avx2(q, quick_.data() + j, acc_.data() + j, j1 - j, shift, &ok, &half);
            j += done;
            q += 4 * done;
        }
#if defined(__SSE2__)
        // Four markers a step, one 32-bit lane each; the same sums as
        // quick_code, lane-wise.
        const __m128i byte = _mm_set1_epi32(0xFF), low16 = _mm_set1_epi32(0xFFFF), space = _mm_set1_epi32(' '), tab = _mm_set1_epi32('\t'),
                      zero = _mm_set1_epi32('0'), one = _mm_set1_epi32(1), two = _mm_set1_epi32(2);
        const __m128i count = _mm_cvtsi32_si128(shift);
        __m128i all_ok = _mm_set1_epi32(-1), halves = _mm_setzero_si128();
        for (; j + 4 <= j1; j += 4, q += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
            const __m128i s0 = _mm_and_si128(x, byte), a = _mm_and_si128(_mm_srli_epi32(x, 8), byte);
            const __m128i s1 = _mm_and_si128(_mm_srli_epi32(x, 16), byte), b = _mm_srli_epi32(x, 24);
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(quick_.data() + j));
            const __m128i f = _mm_and_si128(w, low16), t = _mm_srli_epi32(w, 16);
            const __m128i af = _mm_cmpeq_epi32(a, f), at = _mm_cmpeq_epi32(a, t), a0 = _mm_cmpeq_epi32(a, zero);
            const __m128i bf = _mm_cmpeq_epi32(b, f), bt = _mm_cmpeq_epi32(b, t), b0 = _mm_cmpeq_epi32(b, zero);
            const __m128i sep = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi32(s0, space), _mm_cmpeq_epi32(s0, tab)),
                                              _mm_or_si128(_mm_cmpeq_epi32(s1, space), _mm_cmpeq_epi32(s1, tab)));
            const __m128i good = _mm_and_si128(sep, _mm_and_si128(_mm_or_si128(_mm_or_si128(af, at), a0), _mm_or_si128(_mm_or_si128(bf, bt), b0)));
            all_ok = _mm_and_si128(all_ok, good);
            halves = _mm_sub_epi32(halves, _mm_xor_si128(a0, b0));
            const __m128i miss = _mm_or_si128(a0, b0);
            const __m128i hi = _mm_and_si128(_mm_andnot_si128(miss, _mm_or_si128(af, bf)), two);
            const __m128i lo = _mm_and_si128(_mm_or_si128(_mm_and_si128(af, bf), miss), one);
            __m128i *dst = reinterpret_cast<__m128i *>(acc_.data() + j);
            _mm_storeu_si128(dst, _mm_or_si128(_mm_loadu_si128(dst), _mm_sll_epi32(_mm_or_si128(hi, lo), count)));
        }
        if (_mm_movemask_epi8(all_ok) != 0xFFFF) ok = 0;
        alignas(16) uint32_t h[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(h), halves);
        half += h[0] + h[1] + h[2] + h[3];
#endif
        for (; j < j1; j++, q += 4) {
            uint32_t x;
            memcpy(&x, q, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            x = __builtin_bswap32(x);
#endif
            acc_[j] |= quick_code(x, quick_[j], &ok, &half) << shift;
        }
        if (ok) half_missing_ += half;
        return ok != 0;
    }

    // One marker from p, any layout: the blanks before its two tokens and
    // the tokens; new alleles are recorded. Errors name the line, and the
    // marker and field for a third allele.
    Status decode_marker(const std::string &path, const std::vector<Marker> &markers, std::string_view line, const char *&p, int64_t ln,
                         size_t j, int shift)
    {
        const char *const end = line.data() + line.size();
        const char *tok[2];
        size_t len[2];
        for (int k = 0; k < 2; k++) {
            while (p < end && is_space(*p)) p++;
            tok[k] = p;
            while (p < end && !is_space(*p)) p++;
            len[k] = static_cast<size_t>(p - tok[k]);
            if (len[k] == 0) return field_count_error(path, line, ln);
        }
        const bool a_missing = len[0] == 1 && tok[0][0] == '0', b_missing = len[1] == 1 && tok[1][0] == '0';
        // Copies of the first-met allele (which stands as allele2).
        int copies = 0;
        for (int k = 0; k < 2; k++) {
            if (k == 0 ? a_missing : b_missing) continue;
            const int which = classify(alleles_[j], &quick_[j], tok[k], len[k]);
            if (which == 0) {
                copies++;
            } else if (which == 2) {
                return line_error(path, ln,
                                  "marker " + markers[j].name + " (field " + std::to_string(7 + 2 * j + static_cast<size_t>(k)) + ") has a third allele '" +
                                      std::string(tok[k], len[k]) + "'; expected '" + alleles_[j].first + "', '" + alleles_[j].second +
                                      "' or 0 (missing)");
            }
        }
        uint32_t code;
        if (a_missing || b_missing) {
            if (a_missing != b_missing) half_missing_++;
            code = kMissing;
        } else {
            code = copies == 2 ? kHomSecond : copies == 1 ? kHet : kHomFirst;
        }
        acc_[j] |= code << shift;
        return Status();
    }

    size_t M_;
    // The alleles met so far per marker, in order of appearance. Until the
    // end, the first one met stands as allele2 and the second as allele1;
    // the markers whose counts say otherwise are swapped at the end.
    std::vector<MarkerAlleles> alleles_;
    std::vector<uint32_t> quick_;
    // Sixteen individuals' codes per marker, gathered before they go to the
    // row: each row is written four bytes at a time, not a byte per line.
    std::vector<uint32_t> acc_;
    // 256 individuals' codes per marker, marker-major like the rows: a
    // row takes them as one 64-byte copy, so the rows, far larger than
    // any cache, are written in whole lines instead of four bytes at a time.
    static constexpr size_t kPanelBytes = 64;
    std::vector<uint8_t> panel_;
    int64_t half_missing_ = 0;
};

}  // namespace

Status read_map(const std::string &path, std::vector<Marker> *markers)
{
    markers->clear();
    WholeFile file;
    TARNIX_RETURN_IF_ERROR(read_whole_file(path, &file));
    const std::string_view text = file.text();
    LineCursor cursor(text);
    std::string_view line;
    std::vector<std::string_view> f;
    std::vector<Marker> out = marker_records_for(text);
    while (cursor.next(&line)) {
        if (is_blank(line)) continue;
        split_fields(line, &f);
        if (f.size() != 4 && f.size() != 3)
            return line_error(path, cursor.line_number(),
                              "expected 4 fields (chromosome name cM position) or 3 (without cM), found " + std::to_string(f.size()));
        Marker m;
        m.chrom = std::string(f[0]);
        m.name = std::string(f[1]);
        if (f.size() == 4 && !parse_double(f[2], &m.cm))
            return line_error(path, cursor.line_number(), "field 3 (cM) is not a number: '" + std::string(f[2]) + "'");
        const std::string_view pos = f[f.size() - 1];
        if (!parse_int64(pos, &m.pos))
            return line_error(path, cursor.line_number(),
                              "field " + std::to_string(f.size()) + " (base-pair position) is not an integer: '" + std::string(pos) + "'");
        out.push_back(std::move(m));
    }
    if (out.empty()) return Status::error(StatusCode::invalid_input, path + ": no marker (the file has no line)");
    *markers = std::move(out);
    return Status();
}

Status read_ped(const std::string &prefix, GenotypeStore *store, ReadReport *report)
{
    *store = GenotypeStore();
    const std::string ped = prefix + ".ped";
    GenotypeStore s;
    TARNIX_RETURN_IF_ERROR(read_map(prefix + ".map", &s.markers));
    const size_t M = s.markers.size();

    PedLines lines;
    TARNIX_RETURN_IF_ERROR(lines.open(ped));
    // One pass: the individuals are counted as they are read, so the rows
    // are laid out for the most the file can hold. A valid line has six
    // fields and 2 x M tokens, each of at least one byte after a blank, and
    // its line feed: at least 4 x M + 12 bytes. For a large M that bound is
    // the true count; for a small one the surplus is a few bytes a marker,
    // given back below.
    const size_t capacity = static_cast<size_t>((lines.size() + 1) / (4 * static_cast<uint64_t>(M) + 12));
    const size_t stride = PackedGenotypes::bytes_per_row(capacity);
    ByteBlock block;
    PedDecoder dec(M);
    try {
        // Fresh zero pages, each first touched by the rows written into it.
        block = ByteBlock::anonymous(M * stride);
        dec.allocate();
    } catch (const std::bad_alloc &) {
        return Status::error(StatusCode::out_of_memory, ped + ": not enough memory for the genotypes");
    }

    std::string_view line;
    size_t i = 0;
    while (lines.next(&line)) {
        if (is_blank(line)) continue;
        const int64_t ln = lines.line_number();
        const char *p = line.data(), *const end = p + line.size();
        std::string_view head[6];
        for (auto &h : head) {
            while (p < end && is_space(*p)) p++;
            const char *t = p;
            while (p < end && !is_space(*p)) p++;
            if (t == p) return dec.field_count_error(ped, line, ln);
            h = std::string_view(t, static_cast<size_t>(p - t));
        }
        s.individuals.push_back(Individual{std::string(head[0]), std::string(head[1]), std::string(head[2]), std::string(head[3]),
                                           std::string(head[4]), std::string(head[5])});
        TARNIX_RETURN_IF_ERROR(dec.decode_line(ped, s.markers, line, p, ln, i));
        // Only a file that grew since it was opened has more valid lines.
        if (i == capacity) return line_error(ped, ln, "the file grew while being read");
        if ((i & 15) == 15) dec.stage(i);
        if ((i & 255) == 255) dec.flush(block.data(), stride, i);
        i++;
    }
    TARNIX_RETURN_IF_ERROR(lines.error());
    if (i == 0) return Status::error(StatusCode::invalid_input, ped + ": no individual (the file has no line)");
    const size_t I = i;
    if ((I & 15) != 0) dec.stage(I - 1);
    if ((I & 255) != 0) dec.flush(block.data(), stride, I - 1);

    // Rows close up to their final length when the file held fewer
    // individuals than it had room for: each moves towards the front.
    const size_t row_bytes = PackedGenotypes::bytes_per_row(I);
    if (row_bytes != stride) {
        for (size_t j = 1; j < M; j++) memmove(block.data() + j * row_bytes, block.data() + j * stride, row_bytes);
        block.shrink(M * row_bytes);
    }
    s.genotypes = PackedGenotypes(I, M, std::move(block));

    for (size_t j = 0; j < M; j++) {
        Marker &m = s.markers[j];
        const MarkerAlleles &a = dec.alleles(j);
        const AlleleCounts c = count_alleles(s.genotypes, j);
        m.allele2 = a.first.empty() ? "0" : a.first;
        m.allele1 = a.second.empty() ? "0" : a.second;
        if (c.first > c.second) {  // the second-seen allele is the more common: it becomes allele2
            swap_alleles(s.genotypes.row(j), row_bytes);
            s.genotypes.clear_padding(j);
            std::swap(m.allele1, m.allele2);
        }
    }
    if (dec.half_missing() > 0 && report != nullptr)
        report->notes.push_back(ped + ": " + std::to_string(dec.half_missing()) + " calls with one missing allele read as missing");
    *store = std::move(s);
    return Status();
}

}  // namespace tarnix
