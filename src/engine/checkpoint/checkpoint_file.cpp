/*
 * Turns a fit's state into a checksummed byte stream and back. Writing sends the fields through an
 * Encoder, which buffers and hashes them, into a file that write_file_atomically puts in place.
 * Reading loads the file in two steps, magic number first, and hands the bytes to
 * parse_checkpoint, which walks them with a Decoder. The stream carries no field tags, so the
 * writer and the parser must visit the same fields in the same order and widths; a change to one
 * needs the same change to the other and a new kCheckpointVersion.
 */
#include "checkpoint_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "atomic_file.h"
#include "content_hash.h"
#include "file_kind.h"

namespace tarnix {

namespace {

// Spelled as single characters so there is no terminating zero: sizeof kMagic is 8, exactly the
// bytes in the file.
const char kMagic[8] = {'T', 'A', 'R', 'N', 'I', 'X', 'C', 'K'};

// On a little-endian machine a vector of doubles is already in the file's
// byte order and is copied whole: value by value, encoding a checkpoint
// of a large fit took several times longer than writing it.
bool host_is_little_endian()
{
    // The value 1 stored in two bytes is 01 00 on a little-endian machine and 00 01 on a
    // big-endian one, so the first byte tells them apart.
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}
const bool kLittleEndian = host_is_little_endian();

// Buffers bytes on their way to the file and hashes them as they go.
class Encoder {
  public:
    explicit Encoder(std::FILE *f) : f_(f) { buf_.reserve(kBuf); }
    void bytes(const void *p, size_t n)
    {
        const char *c = static_cast<const char *>(p);
        while (n > 0) {
            // Takes no more than the room left, so the buffer stays within the capacity reserved
            // in the constructor. With 65,530 bytes held, a 10-byte write appends 6, flushes, then
            // appends the other 4.
            const size_t take = std::min(n, kBuf - buf_.size());
            buf_.append(c, take);
            c += take;
            n -= take;
            if (buf_.size() == kBuf) flush();
        }
    }
    void u64(uint64_t v)
    {
        unsigned char b[8];
        // Shifting fixes the byte order whatever the host's: 0x0102 goes out as 02 01 and then six
        // zeros.
        for (int i = 0; i < 8; i++) b[i] = static_cast<unsigned char>(v >> (8 * i));
        bytes(b, 8);
    }
    void u32(uint32_t v)
    {
        unsigned char b[4];
        for (int i = 0; i < 4; i++) b[i] = static_cast<unsigned char>(v >> (8 * i));
        bytes(b, 4);
    }
    void u8(uint8_t v) { bytes(&v, 1); }
    void f64(double v)
    {
        // Copies the bit pattern instead of converting the number, so infinities, NaNs and
        // negative zero come back exactly.
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u64(bits);
    }
    void str(const std::string &s)
    {
        u64(s.size());
        bytes(s.data(), s.size());
    }
    void doubles(const std::vector<double> &v)
    {
        if (kLittleEndian)
            bytes(v.data(), v.size() * sizeof(double));
        else
            for (double x : v) f64(x);
    }
    // Flushes, then appends the checksum of everything written.
    bool finish()
    {
        // The buffer has to be flushed before the digest is taken, since bytes enter the hash in
        // flush(). The digest then goes straight to the file, past the buffer, because the
        // checksum does not cover itself.
        flush();
        unsigned char b[8];
        const uint64_t d = hash_.digest();
        for (int i = 0; i < 8; i++) b[i] = static_cast<unsigned char>(d >> (8 * i));
        ok_ = ok_ && std::fwrite(b, 1, 8, f_) == 8;
        return ok_;
    }

  private:
    void flush()
    {
        hash_.add(buf_.data(), buf_.size());
        // A short write clears ok_ for good, and later flushes skip the file. Callers need not
        // check each field; finish() reports the outcome once.
        ok_ = ok_ && std::fwrite(buf_.data(), 1, buf_.size(), f_) == buf_.size();
        buf_.clear();
    }
    static constexpr size_t kBuf = 1 << 16;
    std::FILE *f_;
    std::string buf_;
    ContentHash hash_;
    bool ok_ = true;
};

// Reads from a whole file held in memory; any read past the end marks the
// decoder as failed and yields zeros, checked once at the end of a section.
class Decoder {
  public:
    // Holds a reference, so the string must outlive the decoder. The end may lie before the end of
    // the data, which is how parse_checkpoint keeps the trailing checksum out of the body.
    Decoder(const std::string &data, size_t end) : d_(data), end_(end) {}
    bool failed() const { return failed_; }
    size_t left() const { return end_ - at_; }
    const unsigned char *take(size_t n)
    {
        // Compares n with what is left instead of adding it to at_, so a huge length cannot wrap
        // round. A failed decoder stays failed and its position no longer moves.
        if (failed_ || n > left()) {
            failed_ = true;
            return nullptr;
        }
        const unsigned char *p = reinterpret_cast<const unsigned char *>(d_.data()) + at_;
        at_ += n;
        return p;
    }
    uint64_t u64()
    {
        const unsigned char *p = take(8);
        uint64_t v = 0;
        if (p != nullptr)
            for (int i = 0; i < 8; i++) v |= uint64_t(p[i]) << (8 * i);
        return v;
    }
    uint32_t u32()
    {
        const unsigned char *p = take(4);
        uint32_t v = 0;
        if (p != nullptr)
            for (int i = 0; i < 4; i++) v |= uint32_t(p[i]) << (8 * i);
        return v;
    }
    uint8_t u8()
    {
        const unsigned char *p = take(1);
        return p == nullptr ? 0 : *p;
    }
    double f64()
    {
        const uint64_t bits = u64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::string str()
    {
        const uint64_t n = u64();
        // The length is compared at its full 64 bits before it is narrowed to size_t. Asking for
        // left() + 1 bytes is the way to force a failure, here and in parse_checkpoint.
        const unsigned char *p = n <= left() ? take(static_cast<size_t>(n)) : take(left() + 1);
        return p == nullptr ? std::string() : std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(n));
    }
    // n doubles, refused before allocating when the file cannot hold them.
    void doubles(uint64_t n, std::vector<double> *v)
    {
        // Dividing avoids the overflow that n * 8 could have. With 20 bytes left, 20 / 8 allows 2
        // doubles, and a count of 3 is refused.
        if (failed_ || n > left() / 8) {
            failed_ = true;
            return;
        }
        v->resize(static_cast<size_t>(n));
        if (kLittleEndian && n > 0)
            std::memcpy(v->data(), take(static_cast<size_t>(n) * 8), static_cast<size_t>(n) * 8);
        else
            for (double &x : *v) x = f64();
    }

  private:
    const std::string &d_;
    size_t end_, at_ = 0;
    bool failed_ = false;
};

void encode_point(Encoder &e, const FitPoint &p)
{
    e.doubles(p.Q);
    e.doubles(p.P);
}

void decode_point(Decoder &d, uint64_t nq, uint64_t np, FitPoint *p)
{
    d.doubles(nq, &p->Q);
    d.doubles(np, &p->P);
}

}  // namespace

Status write_checkpoint(const std::string &path, const RunIdentity &identity, const FitState &s)
{
    // The file stores these two sizes once for all points, so each point must match cur; otherwise
    // the reader would split the values in the wrong places.
    const uint64_t nq = s.cur.Q.size(), np = s.cur.P.size();
    for (const FitPoint *p : {&s.p0, &s.p2})
        if (p->Q.size() != nq || p->P.size() != np)
            return Status::error(StatusCode::internal, path + ": the fit's points differ in size");
    for (size_t j = 0; j < s.U.size(); j++)
        if (s.U[j].Q.size() != nq || s.U[j].P.size() != np || s.V[j].Q.size() != nq || s.V[j].P.size() != np)
            return Status::error(StatusCode::internal, path + ": the fit's points differ in size");
    if (s.U.size() != s.V.size())
        return Status::error(StatusCode::internal, path + ": the secant ring is uneven");
    return write_file_atomically(path, [&](std::FILE *f) {
        Encoder e(f);
        e.bytes(kMagic, sizeof kMagic);
        e.u32(kCheckpointVersion);
        e.u32(static_cast<uint32_t>(identity.facts.size()));
        for (const RunFact &r : identity.facts) {
            e.str(r.name);
            e.str(r.value);
            e.u8(r.digest ? 1 : 0);
        }
        // Widened through a signed type so that a negative value keeps its sign: -1 becomes 64 one
        // bits, which the parser's casts turn back into -1.
        e.u64(static_cast<uint64_t>(static_cast<int64_t>(s.iteration)));
        e.u8(s.have_prev ? 1 : 0);
        e.f64(s.prev_loglik);
        e.f64(s.prev_gain);
        e.u64(static_cast<uint64_t>(s.updates));
        e.f64(s.seconds);
        e.u64(nq);
        e.u64(np);
        encode_point(e, s.cur);
        encode_point(e, s.p0);
        encode_point(e, s.p2);
        // One count serves both lists: the parser reads this many points for U and then as many
        // for V.
        e.u32(static_cast<uint32_t>(s.U.size()));
        for (const FitPoint &p : s.U) encode_point(e, p);
        for (const FitPoint &p : s.V) encode_point(e, p);
        // Both tables are written at full size however few ring slots are in use, so their place
        // in the stream depends on nothing but what precedes them.
        for (int a = 0; a < kSecantPairs; a++)
            for (int b = 0; b < kSecantPairs; b++) e.f64(s.UU[a][b]);
        for (int a = 0; a < kSecantPairs; a++)
            for (int b = 0; b < kSecantPairs; b++) e.f64(s.UV[a][b]);
        e.u32(static_cast<uint32_t>(s.secants));
        e.u32(static_cast<uint32_t>(s.slot));
        e.f64(s.step_limit);
        e.f64(s.last_step);
        return e.finish();
    });
}

Status read_checkpoint(const std::string &path, Checkpoint *out)
{
    // Non-blocking open: a FIFO with no writer would hold the run in open().
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Status::error(StatusCode::io_error, path + ": cannot read: " + std::strerror(errno));
    struct stat st;
    // Examines the descriptor already open, not the path again, so the file checked is the one
    // that is read.
    Status status = fstat(fd, &st) == 0
                        ? check_file_kind(path, st, Readable::regular_only, "checkpoint")
                        : Status::error(StatusCode::io_error, path + ": cannot read: " + std::strerror(errno));
    // The kind, then the magic number, then the content: /dev/zero or a
    // large unrelated file is refused at once, not read whole first.
    std::string data;
    // Extends data to end bytes, continuing after what it already holds, so the second call does
    // not read the magic number again. read() may return less than asked, hence the loop; the
    // final resize drops the part that was not filled.
    auto read_up_to = [&](size_t end) {
        size_t have = data.size();
        data.resize(end);
        while (have < end) {
            const ssize_t n = read(fd, &data[have], end - have);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                status = Status::error(StatusCode::io_error, path + ": cannot read: " + std::strerror(errno));
                break;
            }
            if (n == 0) break;  // shorter than it was: parsed as truncated
            have += static_cast<size_t>(n);
        }
        data.resize(have);
    };
    if (status.ok()) read_up_to(sizeof kMagic);
    // A file that is too short or starts with other bytes skips the second read, and
    // parse_checkpoint then rejects the few bytes held as not a checkpoint.
    const bool is_checkpoint = data.size() == sizeof kMagic && std::memcmp(data.data(), kMagic, sizeof kMagic) == 0;
    const size_t whole = static_cast<size_t>(st.st_size);
    if (status.ok() && is_checkpoint && whole > data.size()) read_up_to(whole);
    close(fd);
    if (!status.ok()) return status;
    return parse_checkpoint(path, data, out);
}

// Checks run from the general to the particular: magic number, version, structure, stray bytes,
// checksum. The result is built in a local Checkpoint and moved to *out at the end, so an error
// leaves *out as it was.
Status parse_checkpoint(const std::string &path, const std::string &data, Checkpoint *out)
{

    auto bad = [&path](const std::string &why) { return Status::error(StatusCode::invalid_input, path + ": " + why); };
    if (data.size() < sizeof kMagic || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0)
        return bad("not a tarnix checkpoint");
    const std::string truncated = "truncated checkpoint (" + std::to_string(data.size()) +
                                  " bytes; the file ends before the saved state does)";
    // The least that can be examined is 20 bytes: 8 of magic number, 4 of version and 8 of
    // checksum. This also keeps the subtraction for body_end from going below zero.
    if (data.size() < sizeof kMagic + 4 + 8) return bad(truncated);
    Decoder head(data, data.size());
    head.take(sizeof kMagic);
    const uint32_t version = head.u32();
    // Has to come before the other fields are read, because their layout belongs to the version.
    if (version != kCheckpointVersion)
        return bad("checkpoint format version " + std::to_string(version) + "; this tarnix reads version " +
                   std::to_string(kCheckpointVersion));

    // Parse first, so that a file cut short is called truncated rather than
    // damaged; the decoder never reads past the bytes it was given.
    const size_t body_end = data.size() - 8;
    // The last 8 bytes are held back as the checksum. If a file lost its final 5 bytes, the body
    // would end 5 bytes early, the read of last_step would fail, and the file would be reported as
    // truncated.
    Decoder d(data, body_end);
    d.take(sizeof kMagic + 4);
    Checkpoint c;
    const uint32_t nfacts = d.u32();
    // Stops at the first failed read, so a damaged count cannot keep the loop adding empty facts
    // up to four billion times.
    for (uint32_t i = 0; i < nfacts && !d.failed(); i++) {
        RunFact r;
        r.name = d.str();
        r.value = d.str();
        r.digest = d.u8() != 0;
        c.identity.facts.push_back(r);
    }
    FitState &s = c.state;
    s.iteration = static_cast<int>(static_cast<int64_t>(d.u64()));
    s.have_prev = d.u8() != 0;
    s.prev_loglik = d.f64();
    s.prev_gain = d.f64();
    s.updates = static_cast<int64_t>(d.u64());
    s.seconds = d.f64();
    const uint64_t nq = d.u64(), np = d.u64();
    decode_point(d, nq, np, &s.cur);
    decode_point(d, nq, np, &s.p0);
    decode_point(d, nq, np, &s.p2);
    const uint32_t ring = d.u32();
    // Each ring point takes at least its values' bytes: refuse a count the
    // file cannot hold before allocating for it.
    if (!d.failed() && (nq + np) > 0 && uint64_t(ring) * 2 > d.left() / 8 / (nq + np)) d.take(d.left() + 1);
    // Points without values take no bytes, so the size of the file puts no bound on the count; the
    // number of secant pairs does instead. In the check above, 10 values per point and 1000 bytes
    // left give room for 125 / 10 = 12 points, so a ring of 6 passes and 7 is refused.
    if (!d.failed() && (nq + np) == 0 && ring > kSecantPairs) d.take(d.left() + 1);
    if (!d.failed()) {
        s.U.resize(ring);
        s.V.resize(ring);
        for (FitPoint &p : s.U) decode_point(d, nq, np, &p);
        for (FitPoint &p : s.V) decode_point(d, nq, np, &p);
    }
    for (int a = 0; a < kSecantPairs; a++)
        for (int b = 0; b < kSecantPairs; b++) s.UU[a][b] = d.f64();
    for (int a = 0; a < kSecantPairs; a++)
        for (int b = 0; b < kSecantPairs; b++) s.UV[a][b] = d.f64();
    s.secants = static_cast<int>(d.u32());
    s.slot = static_cast<int>(d.u32());
    s.step_limit = d.f64();
    s.last_step = d.f64();
    // The one check for all the reads above. It precedes the stray-byte check because a failed
    // decoder stops short and would have bytes left over.
    if (d.failed()) return bad(truncated);
    if (d.left() != 0) return bad("damaged checkpoint (" + std::to_string(d.left()) + " stray bytes after the saved state)");

    // Hashes the same span the Encoder did, from the magic number to last_step. This catches
    // altered values that still parse, such as a flipped bit inside a double.
    ContentHash h;
    h.add(data.data(), body_end);
    Decoder tail(data, data.size());
    tail.take(body_end);
    if (tail.u64() != h.digest()) return bad("damaged checkpoint (its checksum does not match its content)");
    *out = std::move(c);
    return Status();
}

}  // namespace tarnix
