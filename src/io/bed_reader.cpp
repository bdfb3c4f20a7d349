#include "bed_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "bim_fam.h"
#include "large_block.h"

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

}  // namespace

Status read_bed_matrix(const std::string &path, size_t n_individuals, size_t n_markers, PackedGenotypes *genotypes)
{
    *genotypes = PackedGenotypes();
    Fd f;
    f.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) return io_error(path, "cannot open");
    struct stat st;
    if (fstat(f.fd, &st) != 0) return io_error(path, "cannot read its size");

    uint8_t magic[3] = {0, 0, 0};
    const size_t size = static_cast<size_t>(st.st_size);
    if (size < 3)
        return Status::error(StatusCode::invalid_input,
                             path + ": " + std::to_string(size) + " bytes, too short for a PLINK .bed file (expected the magic bytes 6C 1B 01 first)");
    TARNIX_RETURN_IF_ERROR(read_at(f.fd, path, magic, 3, 0));
    if (magic[0] != 0x6C || magic[1] != 0x1B)
        return Status::error(StatusCode::invalid_input, path + ": not a PLINK .bed file (expected the magic bytes 6C 1B 01 first)");
    if (magic[2] == 0x00)
        return Status::error(StatusCode::invalid_input,
                             path + ": individual-major .bed (an old PLINK layout) is not read; convert it to the "
                                    "SNP-major layout with: plink --bfile PREFIX --make-bed --out NEWPREFIX");
    if (magic[2] != 0x01)
        return Status::error(StatusCode::invalid_input, path + ": unknown .bed mode byte (expected 01, SNP-major, after 6C 1B)");

    const size_t row_bytes = PackedGenotypes::bytes_per_row(n_individuals);
    if (row_bytes != 0 && n_markers > (SIZE_MAX - 3) / row_bytes)
        return Status::error(StatusCode::invalid_input, path + ": the .bim and .fam describe a matrix too large to address");
    const size_t expected = 3 + n_markers * row_bytes;
    if (size != expected) {
        const std::string what = size < expected ? "truncated" : "too long";
        return Status::error(StatusCode::invalid_input,
                             path + ": " + what + ": " + std::to_string(size) + " bytes, expected 3 + " + std::to_string(n_markers) +
                                 " markers (.bim) x " + std::to_string(row_bytes) + " bytes for " + std::to_string(n_individuals) +
                                 " individuals (.fam) = " + std::to_string(expected) + " bytes");
    }

#ifdef POSIX_FADV_SEQUENTIAL
    posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    PackedGenotypes g;
    try {
        // Zeroed rather than filled with missing codes: every byte is read
        // over, and huge pages make the first touch cheap.
        g = PackedGenotypes(n_individuals, n_markers, make_large_block(expected - 3, 0));
    } catch (const std::bad_alloc &) {
        return Status::error(StatusCode::out_of_memory,
                             path + ": cannot allocate " + std::to_string(expected - 3) + " bytes for the genotypes");
    }
    TARNIX_RETURN_IF_ERROR(read_at(f.fd, path, g.bytes().data(), expected - 3, 3));
    // Files written by other tools may leave junk in the padding bits; the
    // store promises zeros so that equal genotypes give equal bytes.
    for (size_t j = 0; j < n_markers; j++) g.clear_padding(j);
    *genotypes = std::move(g);
    return Status();
}

Status read_bfile(const std::string &prefix, GenotypeStore *store)
{
    *store = GenotypeStore();
    GenotypeStore s;
    TARNIX_RETURN_IF_ERROR(read_fam(prefix + ".fam", &s.individuals));
    TARNIX_RETURN_IF_ERROR(read_bim(prefix + ".bim", &s.markers));
    TARNIX_RETURN_IF_ERROR(read_bed_matrix(prefix + ".bed", s.individuals.size(), s.markers.size(), &s.genotypes));
    *store = std::move(s);
    return Status();
}

}  // namespace tarnix
