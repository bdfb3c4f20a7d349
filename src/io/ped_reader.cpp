#include "ped_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "allele_counts.h"
#include "text_fields.h"

namespace tarnix {

namespace {

Status line_error(const std::string &path, int64_t line, const std::string &what)
{
    return Status::error(StatusCode::invalid_input, path + ", line " + std::to_string(line) + ": " + what);
}

// A FILE* read line by line with getline(), closed on every way out.
class TextLines {
  public:
    ~TextLines()
    {
        free(buf_);
        if (f_ != nullptr) fclose(f_);
    }
    Status open(const std::string &path)
    {
        f_ = fopen(path.c_str(), "rb");
        if (f_ == nullptr) return Status::error(StatusCode::io_error, path + ": cannot open: " + strerror(errno));
        path_ = path;
        return Status();
    }
    // The next line without its ending; false at the end or on a read error
    // (see error()).
    bool next(std::string_view *line)
    {
        const ssize_t n = getline(&buf_, &cap_, f_);
        if (n < 0) return false;
        size_t len = static_cast<size_t>(n);
        if (len > 0 && buf_[len - 1] == '\n') len--;
        if (len > 0 && buf_[len - 1] == '\r') len--;
        *line = std::string_view(buf_, len);
        line_number_++;
        return true;
    }
    Status error() const
    {
        if (ferror(f_)) return Status::error(StatusCode::io_error, path_ + ": read error: " + strerror(errno));
        return Status();
    }
    int64_t line_number() const { return line_number_; }

  private:
    FILE *f_ = nullptr;
    char *buf_ = nullptr;
    size_t cap_ = 0;
    std::string path_;
    int64_t line_number_ = 0;
};

// Counts the non-blank lines: the number of individuals, needed before the
// first genotype can be placed in the marker-major store.
Status count_records(const std::string &path, int64_t *count)
{
    TextLines lines;
    TARNIX_RETURN_IF_ERROR(lines.open(path));
    std::string_view line;
    int64_t n = 0;
    while (lines.next(&line))
        if (!is_blank(line)) n++;
    TARNIX_RETURN_IF_ERROR(lines.error());
    *count = n;
    return Status();
}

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

}  // namespace

Status read_map(const std::string &path, std::vector<Marker> *markers)
{
    markers->clear();
    std::string text;
    TARNIX_RETURN_IF_ERROR(read_whole_file(path, &text));
    LineCursor cursor(text);
    std::string_view line;
    std::vector<std::string_view> f;
    std::vector<Marker> out;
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

    int64_t n_lines = 0;
    TARNIX_RETURN_IF_ERROR(count_records(ped, &n_lines));
    if (n_lines == 0) return Status::error(StatusCode::invalid_input, ped + ": no individual (the file has no line)");
    const size_t I = static_cast<size_t>(n_lines);
    try {
        s.genotypes = PackedGenotypes(I, M);
        s.individuals.reserve(I);
    } catch (const std::bad_alloc &) {
        return Status::error(StatusCode::out_of_memory, ped + ": not enough memory for the genotypes");
    }

    // The alleles met so far per marker, in order of appearance. Until the
    // end, the first one met stands as allele2 and the second as allele1;
    // the markers whose counts say otherwise are swapped at the end.
    std::vector<std::string> first_seen(M), second_seen(M);
    // Four individuals share a byte of every row: their codes are gathered
    // here and each row's byte is written once.
    std::vector<uint8_t> quad(M, 0);
    int64_t half_missing = 0;

    TextLines lines;
    TARNIX_RETURN_IF_ERROR(lines.open(ped));
    std::string_view line;
    std::vector<std::string_view> f;
    const size_t want_fields = 6 + 2 * M;
    f.reserve(want_fields);
    size_t i = 0;
    while (lines.next(&line)) {
        if (is_blank(line)) continue;
        const int64_t ln = lines.line_number();
        if (i == I) return line_error(ped, ln, "the file grew while being read");
        split_fields(line, &f);
        if (f.size() != want_fields)
            return line_error(ped, ln,
                              "expected " + std::to_string(want_fields) + " fields (6 for the individual and 2 for each of the " + std::to_string(M) +
                                  " markers of the .map), found " + std::to_string(f.size()));
        Individual ind;
        ind.fid = std::string(f[0]);
        ind.iid = std::string(f[1]);
        ind.father = std::string(f[2]);
        ind.mother = std::string(f[3]);
        ind.sex = std::string(f[4]);
        ind.phenotype = std::string(f[5]);
        s.individuals.push_back(std::move(ind));

        const int shift = 2 * static_cast<int>(i & 3);
        for (size_t j = 0; j < M; j++) {
            const std::string_view a = f[6 + 2 * j], b = f[7 + 2 * j];
            const bool a_missing = a.size() == 1 && a[0] == '0', b_missing = b.size() == 1 && b[0] == '0';
            // Copies of the first-seen allele (which stands as allele2).
            int copies = 0;
            for (const std::string_view t : {a, b}) {
                if (t.size() == 1 && t[0] == '0') continue;
                if (first_seen[j].empty()) {
                    first_seen[j] = std::string(t);
                    copies++;
                } else if (t == first_seen[j]) {
                    copies++;
                } else if (second_seen[j].empty()) {
                    second_seen[j] = std::string(t);
                } else if (t != second_seen[j]) {
                    const size_t column = 7 + 2 * j + (t.data() == b.data() ? 1 : 0);
                    return line_error(ped, ln,
                                      "marker " + s.markers[j].name + " (field " + std::to_string(column) + ") has a third allele '" + std::string(t) +
                                          "'; expected '" + first_seen[j] + "', '" + second_seen[j] + "' or 0 (missing)");
                }
            }
            uint8_t code;
            if (a_missing || b_missing) {
                if (a_missing != b_missing) half_missing++;
                code = kMissing;
            } else {
                code = copies == 2 ? kHomSecond : copies == 1 ? kHet : kHomFirst;
            }
            quad[j] = static_cast<uint8_t>(quad[j] | (code << shift));
        }
        if ((i & 3) == 3) {
            const size_t byte = i >> 2;
            for (size_t j = 0; j < M; j++) s.genotypes.row(j)[byte] = quad[j];
            std::fill(quad.begin(), quad.end(), 0);
        }
        i++;
    }
    TARNIX_RETURN_IF_ERROR(lines.error());
    if (i != I) return Status::error(StatusCode::invalid_input, ped + ": the file shrank while being read");
    if ((I & 3) != 0) {
        // The individuals of the last, partial byte; the rest stays padding.
        const size_t byte = I >> 2;
        for (size_t j = 0; j < M; j++) s.genotypes.row(j)[byte] = quad[j];
    }

    const size_t row_bytes = s.genotypes.bytes_per_marker();
    for (size_t j = 0; j < M; j++) {
        Marker &m = s.markers[j];
        const AlleleCounts c = count_alleles(s.genotypes, j);
        m.allele2 = first_seen[j].empty() ? "0" : first_seen[j];
        m.allele1 = second_seen[j].empty() ? "0" : second_seen[j];
        if (c.first > c.second) {  // the second-seen allele is the more common: it becomes allele2
            swap_alleles(s.genotypes.row(j), row_bytes);
            s.genotypes.clear_padding(j);
            std::swap(m.allele1, m.allele2);
        }
    }
    if (half_missing > 0 && report != nullptr)
        report->notes.push_back(ped + ": " + std::to_string(half_missing) + " calls with one missing allele read as missing");
    *store = std::move(s);
    return Status();
}

}  // namespace tarnix
