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
// first genotype can be placed in the marker-major store. A scan for line
// ends in large reads; only a line that starts with a blank is looked into.
Status count_records(const std::string &path, int64_t *count)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return Status::error(StatusCode::io_error, path + ": cannot open: " + strerror(errno));
    std::vector<char> buf(size_t{1} << 20);
    int64_t n = 0;
    bool content = false;  // the current line has a non-blank character
    size_t got;
    while ((got = fread(buf.data(), 1, buf.size(), f)) > 0) {
        const char *p = buf.data(), *end = p + got;
        while (p < end) {
            const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
            const char *stop = nl != nullptr ? nl : end;
            for (const char *q = p; !content && q < stop; q++)
                if (*q != ' ' && *q != '\t' && *q != '\r') content = true;
            if (nl == nullptr) break;
            if (content) n++;
            content = false;
            p = nl + 1;
        }
    }
    const bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) return Status::error(StatusCode::io_error, path + ": read error");
    if (content) n++;  // a last line without a line feed
    *count = n;
    return Status();
}

// The alleles met so far at one marker, in order of appearance; single
// characters (the usual case) are also kept as chars for a quick compare.
struct MarkerAlleles {
    std::string first, second;
    char first_c = 0, second_c = 0;  // 0 when unset or longer than one character
};

// Which allele a token is: 0 the first met, 1 the second, 2 a third
// (an error), with the marker's alleles updated as they are met.
inline int classify(MarkerAlleles &a, const char *t, size_t len)
{
    if (len == 1) {
        if (*t == a.first_c) return 0;
        if (*t == a.second_c) return 1;
    }
    const std::string_view v(t, len);
    if (a.first.empty()) {
        a.first.assign(t, len);
        if (len == 1) a.first_c = *t;
        return 0;
    }
    if (v == a.first) return 0;
    if (a.second.empty()) {
        a.second.assign(t, len);
        if (len == 1) a.second_c = *t;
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
    std::vector<MarkerAlleles> alleles(M);
    // Four individuals share a byte of every row: their codes are gathered
    // here and each row's byte is written once.
    std::vector<uint8_t> quad(M, 0);
    int64_t half_missing = 0;

    TextLines lines;
    TARNIX_RETURN_IF_ERROR(lines.open(ped));
    std::string_view line;
    std::vector<std::string_view> f;
    const size_t want_fields = 6 + 2 * M;
    auto field_count_error = [&](std::string_view l, int64_t ln) {
        split_fields(l, &f);
        return line_error(ped, ln,
                          "expected " + std::to_string(want_fields) + " fields (6 for the individual and 2 for each of the " + std::to_string(M) +
                              " markers of the .map), found " + std::to_string(f.size()));
    };
    size_t i = 0;
    while (lines.next(&line)) {
        if (is_blank(line)) continue;
        const int64_t ln = lines.line_number();
        if (i == I) return line_error(ped, ln, "the file grew while being read");
        const char *p = line.data(), *const end = p + line.size();
        // The six individual fields.
        std::string_view head[6];
        for (auto &h : head) {
            while (p < end && is_space(*p)) p++;
            const char *t = p;
            while (p < end && !is_space(*p)) p++;
            if (t == p) return field_count_error(line, ln);
            h = std::string_view(t, static_cast<size_t>(p - t));
        }
        s.individuals.push_back(Individual{std::string(head[0]), std::string(head[1]), std::string(head[2]), std::string(head[3]),
                                           std::string(head[4]), std::string(head[5])});

        // Two tokens per marker, walked in place: no field list is built.
        const int shift = 2 * static_cast<int>(i & 3);
        for (size_t j = 0; j < M; j++) {
            const char *tok[2];
            size_t len[2];
            for (int k = 0; k < 2; k++) {
                while (p < end && is_space(*p)) p++;
                tok[k] = p;
                while (p < end && !is_space(*p)) p++;
                len[k] = static_cast<size_t>(p - tok[k]);
                if (len[k] == 0) return field_count_error(line, ln);
            }
            const bool a_missing = len[0] == 1 && tok[0][0] == '0', b_missing = len[1] == 1 && tok[1][0] == '0';
            // Copies of the first-met allele (which stands as allele2).
            int copies = 0;
            for (int k = 0; k < 2; k++) {
                if (k == 0 ? a_missing : b_missing) continue;
                const int which = classify(alleles[j], tok[k], len[k]);
                if (which == 0) {
                    copies++;
                } else if (which == 2) {
                    return line_error(ped, ln,
                                      "marker " + s.markers[j].name + " (field " + std::to_string(7 + 2 * j + static_cast<size_t>(k)) +
                                          ") has a third allele '" + std::string(tok[k], len[k]) + "'; expected '" + alleles[j].first + "', '" +
                                          alleles[j].second + "' or 0 (missing)");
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
        while (p < end && is_space(*p)) p++;
        if (p != end) return field_count_error(line, ln);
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
        m.allele2 = alleles[j].first.empty() ? "0" : alleles[j].first;
        m.allele1 = alleles[j].second.empty() ? "0" : alleles[j].second;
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
