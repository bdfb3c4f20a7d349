#include "bed_range.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>


namespace tarnix {

namespace {

// Closes the descriptor on every way out.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0) close(fd);
    }
};

Status io_error(const std::string &path, const std::string &what)
{
    return Status::error(StatusCode::io_error, path + ": " + what + ": " + strerror(errno));
}

// Reads exactly n bytes at offset, in large pieces: the page cache hands
// them over at memory speed and no per-genotype work is done.
Status read_at(int fd, const std::string &path, uint8_t *dst, size_t n, off_t offset)
{
    constexpr size_t kPiece = size_t{64} << 20;
    while (n > 0) {
        const size_t want = n < kPiece ? n : kPiece;
        const ssize_t got = pread(fd, dst, want, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            return io_error(path, "read error");
        }
        if (got == 0)
            return Status::error(StatusCode::invalid_input, path + ": the file ended early (it shrank while being read)");
        dst += got;
        n -= static_cast<size_t>(got);
        offset += got;
    }
    return Status();
}

// The count of rows with a set bit after their last individual.
size_t rows_with_padding_junk(const PackedGenotypes &rows)
{
    const size_t used = rows.n_individuals() & 3;
    if (used == 0) return 0;
    const uint8_t padding = static_cast<uint8_t>(0xff << (2 * used));
    const size_t last = rows.bytes_per_marker() - 1;
    size_t n = 0;
    for (size_t j = 0; j < rows.n_markers(); j++) n += (rows.row(j)[last] & padding) != 0;
    return n;
}

// Rows with padding bits set that are still taken as another writer's
// stray bits. An individual the .fam lacks shows a call other than
// homozygous A1 (the zero code) at most markers, so even a short data set
// of a hundred markers exceeds it by far.
constexpr size_t kStrayPaddingRows = 5;

}  // namespace

Status padding_verdict(const std::string &prefix, size_t n_individuals, size_t n_markers, size_t rows,
                       std::string *note)
{
    note->clear();
    if (rows == 0) return Status();
    const std::string counted = std::to_string(rows) + " of the " + std::to_string(n_markers) +
                                " markers have calls in the padding bits of " + prefix +
                                ".bed, after the last of the " + std::to_string(n_individuals) + " individuals of " +
                                prefix + ".fam";
    if (rows <= kStrayPaddingRows) {
        *note = counted + " (plink writes zeros there); read as padding and ignored";
        return Status();
    }
    return Status::error(StatusCode::invalid_input,
                         prefix + ".fam: " + counted +
                             ": the .fam likely lacks individuals the .bed holds (a line deleted or lost), and every "
                             "individual after the gap would carry the next one's genotypes; give the .fam the .bed "
                             "was written with");
}

Status read_bed_rows(const std::string &bed_path, size_t n_individuals, size_t n_markers, size_t first,
                     size_t count, PackedGenotypes *out, BedLoad load, size_t *rows_with_padding_calls)
{
    *out = PackedGenotypes();
    if (rows_with_padding_calls != nullptr) *rows_with_padding_calls = 0;
    if (first > n_markers || count > n_markers - first)
        return Status::error(StatusCode::internal, bed_path + ": marker rows " + std::to_string(first) + " + " +
                                                       std::to_string(count) + " lie beyond its " +
                                                       std::to_string(n_markers) + " markers");
    Fd f;
    f.fd = open(bed_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) return io_error(bed_path, "cannot open");
    struct stat st;
    if (fstat(f.fd, &st) != 0) return io_error(bed_path, "cannot read its size");
    const size_t size = static_cast<size_t>(st.st_size);
    uint8_t magic[3] = {0, 0, 0};
    if (size < 3)
        return Status::error(StatusCode::invalid_input,
                             bed_path + ": " + std::to_string(size) +
                                 " bytes, too short for a PLINK .bed file (expected the magic bytes 6C 1B 01 first)");
    TARNIX_RETURN_IF_ERROR(read_at(f.fd, bed_path, magic, 3, 0));
    if (magic[0] != 0x6C || magic[1] != 0x1B)
        return Status::error(StatusCode::invalid_input,
                             bed_path + ": not a PLINK .bed file (expected the magic bytes 6C 1B 01 first)");
    if (magic[2] == 0x00)
        return Status::error(StatusCode::invalid_input,
                             bed_path + ": individual-major .bed (an old PLINK layout) is not read; convert it to the "
                                        "SNP-major layout with: plink --bfile PREFIX --make-bed --out NEWPREFIX");
    if (magic[2] != 0x01)
        return Status::error(StatusCode::invalid_input,
                             bed_path + ": unknown .bed mode byte (expected 01, SNP-major, after 6C 1B)");

    // The whole file's size, not only this range's: every process must reach
    // the same verdict on a file that is too short or too long.
    const size_t row_bytes = PackedGenotypes::bytes_per_row(n_individuals);
    if (row_bytes != 0 && n_markers > (SIZE_MAX - 3) / row_bytes)
        return Status::error(StatusCode::invalid_input,
                             bed_path + ": the .bim and .fam describe a matrix too large to address");
    const size_t expected = 3 + n_markers * row_bytes;
    if (size != expected) {
        const std::string what = size < expected ? "truncated" : "too long";
        const std::string prefix =
            bed_path.size() > 4 && bed_path.compare(bed_path.size() - 4, 4, ".bed") == 0 ? bed_path.substr(0, bed_path.size() - 4)
                                                                                          : bed_path;
        // A .bed written whole has rows of one size for every marker: a
        // size that divides into the .bim's markers points at the .fam, one
        // that divides into rows of the .fam's width at the .bim.
        std::string cause;
        const size_t body = size > 3 ? size - 3 : 0;
        if (n_markers > 0 && body % n_markers == 0 && body / n_markers != row_bytes) {
            const size_t b = body / n_markers;
            cause = "; it holds rows of " + std::to_string(b) + " bytes, room for " +
                    std::to_string(b == 0 ? 0 : 4 * b - 3) + " to " + std::to_string(4 * b) + " individuals: " +
                    prefix + ".fam, with " + std::to_string(n_individuals) +
                    " lines, likely has more or fewer lines than the .bed has individuals";
        } else if (row_bytes > 0 && body % row_bytes == 0) {
            cause = "; it holds " + std::to_string(body / row_bytes) + " rows for the .fam's individuals: " + prefix +
                    ".bim, with " + std::to_string(n_markers) + " lines, likely has more or fewer lines than the .bed "
                    "has markers";
        }
        return Status::error(StatusCode::invalid_input,
                             bed_path + ": " + what + ": " + std::to_string(size) + " bytes, expected 3 + " +
                                 std::to_string(n_markers) + " markers (.bim) x " + std::to_string(row_bytes) +
                                 " bytes for " + std::to_string(n_individuals) + " individuals (.fam) = " +
                                 std::to_string(expected) + " bytes" + cause);
    }

    const size_t n_bytes = count * row_bytes;
    const off_t offset = static_cast<off_t>(3 + first * row_bytes);
    PackedGenotypes rows;
    ByteBlock mapped;
    if (load == BedLoad::map && ByteBlock::map_file(f.fd, offset, n_bytes, &mapped).ok()) {
        rows = PackedGenotypes(n_individuals, count, std::move(mapped));
    } else {
        // A file system that cannot map (or a caller that asks for a copy):
        // large sequential reads instead.
#ifdef POSIX_FADV_SEQUENTIAL
        posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
        try {
            // Fresh zero pages rather than a fill with missing codes: every
            // byte is read over, so each page is touched once, by the read.
            rows = PackedGenotypes(n_individuals, count, ByteBlock::anonymous(n_bytes));
        } catch (const std::bad_alloc &) {
            return Status::error(StatusCode::out_of_memory,
                                 bed_path + ": cannot allocate " + std::to_string(n_bytes) + " bytes for the genotypes");
        }
        TARNIX_RETURN_IF_ERROR(read_at(f.fd, bed_path, rows.row(0), n_bytes, offset));
    }
    // Files written by other tools may leave junk in the padding bits; the
    // store promises zeros so that equal genotypes give equal bytes. Looked
    // at before written to, so a clean mapped file stays shared with the
    // page cache.
    const size_t junk = rows_with_padding_junk(rows);
    if (junk > 0)
        for (size_t j = 0; j < count; j++) rows.clear_padding(j);
    if (rows_with_padding_calls != nullptr) *rows_with_padding_calls = junk;
    *out = std::move(rows);
    return Status();
}

}  // namespace tarnix
