#include "bed_range.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace tarnix {

namespace {

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

Status io_error(const std::string &path, const std::string &what)
{
    return Status::error(StatusCode::io_error, path + ": " + what);
}

}  // namespace

Status read_bed_rows(const std::string &bed_path, size_t n_individuals, size_t n_markers, size_t first,
                     size_t count, PackedGenotypes *out)
{
    *out = PackedGenotypes();
    if (first > n_markers || count > n_markers - first)
        return Status::error(StatusCode::internal, bed_path + ": marker rows " + std::to_string(first) + " + " +
                                                       std::to_string(count) + " lie beyond its " +
                                                       std::to_string(n_markers) + " markers");
    std::FILE *raw = std::fopen(bed_path.c_str(), "rb");
    if (raw == nullptr) return io_error(bed_path, std::string("cannot open: ") + std::strerror(errno));
    std::unique_ptr<std::FILE, FileCloser> file(raw);

    unsigned char magic[3] = {0, 0, 0};
    const size_t got = std::fread(magic, 1, 3, raw);
    if (got < 3 || magic[0] != 0x6c || magic[1] != 0x1b)
        return Status::error(StatusCode::invalid_input,
                             bed_path + ": not a PLINK .bed file (its first bytes are not 6C 1B)");
    if (magic[2] != 0x01)
        return Status::error(StatusCode::invalid_input,
                             bed_path + ": individual-major .bed file; convert it with "
                                        "'plink --bfile PREFIX --make-bed --out NEWPREFIX'");

    // The whole file's size, not only this range's: each process must see
    // the same verdict on a file that is too short or too long.
    const size_t row_bytes = PackedGenotypes::bytes_per_row(n_individuals);
    struct stat st;
    if (fstat(fileno(raw), &st) != 0) return io_error(bed_path, std::string("cannot stat: ") + std::strerror(errno));
    const unsigned long long expected = 3ull + static_cast<unsigned long long>(n_markers) * row_bytes;
    if (static_cast<unsigned long long>(st.st_size) != expected)
        return Status::error(StatusCode::invalid_input,
                             bed_path + ": holds " + std::to_string(st.st_size) + " bytes, expected " +
                                 std::to_string(expected) + " (3 + " + std::to_string(n_markers) +
                                 " markers x " + std::to_string(row_bytes) + " bytes for " +
                                 std::to_string(n_individuals) + " individuals)");

    PackedGenotypes rows;
    try {
        rows = PackedGenotypes(n_individuals, count);
    } catch (const std::bad_alloc &) {
        return Status::error(StatusCode::out_of_memory,
                             bed_path + ": no memory for " + std::to_string(count) + " marker rows (" +
                                 std::to_string(count * row_bytes) + " bytes)");
    }
    const off_t offset = static_cast<off_t>(3 + first * row_bytes);
    if (fseeko(raw, offset, SEEK_SET) != 0)
        return io_error(bed_path, std::string("cannot seek to marker row ") + std::to_string(first) + ": " +
                                      std::strerror(errno));
    const size_t want = count * row_bytes;
    if (want > 0 && std::fread(rows.bytes().data(), 1, want, raw) != want)
        return io_error(bed_path, std::ferror(raw) ? std::string("read error: ") + std::strerror(errno)
                                                   : std::string("ended early"));
    for (size_t j = 0; j < count; j++) rows.clear_padding(j);
    *out = std::move(rows);
    return Status();
}

}  // namespace tarnix
