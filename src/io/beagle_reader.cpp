/*
 * Turns a Beagle text file into a GlStore, one line at a time. Each line is read into a reused
 * buffer and split into views of it; the header fixes the width that later rows must match, and
 * each row appends one marker and N encoded words. TripleCache sits between the text and
 * encode_gl, so a repeated triple skips parsing. Everything collects in locals and moves into
 * *store at the end, so an error return leaves it empty.
 */
#include "beagle_reader.h"

#include <htslib/bgzf.h>
#include <htslib/kstring.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "bgzf_end.h"
#include "fast_decimal.h"
#include "text_fields.h"

namespace tarnix {
namespace {

// The deleter for the unique_ptr in read_beagle, so that its many early returns close the file.
struct BgzfCloser {
    void operator()(BGZF *f) const
    {
        if (f != nullptr) bgzf_close(f);
    }
};

// One line buffer reused for the whole file: the field views point into it and go stale at the
// next read, so whatever outlives a row is copied.
struct KString {
    kstring_t s = KS_INITIALIZE;
    ~KString() { ks_free(&s); }
};

// 0-3 as A, C, G, T; a letter (or word) as written, upper-cased.
bool allele_name(std::string_view f, std::string *out)
{
    // A single digit indexes the letters, so '2' gives G; "12" falls through to the letter loop
    // and is refused.
    if (f.size() == 1 && f[0] >= '0' && f[0] <= '3') {
        *out = std::string(1, "ACGT"[f[0] - '0']);
        return true;
    }
    if (f.empty()) return false;
    out->clear();
    for (char c : f) {
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != '*') return false;
        out->push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return true;
}

// The words of recently seen triples, by their text. A file holds few
// distinct triples where depth is low (the simulator's 2x file: a few
// hundred among 10^7), so most triples skip parsing three numbers and two
// logarithms. A hit returns the word the text encodes, so the store is the
// same with or without it; only texts that parsed and encoded cleanly enter.
class TripleCache {
  public:
    TripleCache() : slots_(kSlots) {}
    // The cached word of `text`, or false.
    bool find(std::string_view text, uint32_t *word) const
    {
        // Longer texts bypass the cache in find and put alike; the limit also keeps a stored size
        // from reaching the 0xFF of an empty slot.
        if (text.size() > kMaxText) return false;
        const Slot &s = slots_[slot_of(text)];
        // The whole text is compared, so two texts sharing a slot cannot return each other's word.
        if (s.size != text.size() || std::memcmp(s.text, text.data(), text.size()) != 0) return false;
        *word = s.word;
        return true;
    }
    void put(std::string_view text, uint32_t word)
    {
        if (text.size() > kMaxText) return;
        // Each text has one possible slot and the newest entry replaces the old one; there is no
        // probing.
        Slot &s = slots_[slot_of(text)];
        s.size = static_cast<uint8_t>(text.size());
        std::memcpy(s.text, text.data(), text.size());
        s.word = word;
    }

  private:
    // 51 text bytes make a slot 4 + 1 + 51 = 56 bytes, so the table takes 4096 x 56 bytes = 224
    // KiB.
    static constexpr size_t kSlots = 1 << 12, kMaxText = 51;
    struct Slot {
        uint32_t word = 0;
        uint8_t size = 0xFF;  // matches no text
        char text[kMaxText];
    };
    // The length and the first and last 8 bytes: triples of one file
    // differ there (the first and last numbers), and a collision only costs
    // a parse.
    static size_t slot_of(std::string_view text)
    {
        // Below 8 bytes the text goes into a alone, zero-filled; from 8 to 15 bytes the two
        // windows overlap.
        uint64_t a = 0, b = 0;
        if (text.size() >= 8) {
            std::memcpy(&a, text.data(), 8);
            std::memcpy(&b, text.data() + text.size() - 8, 8);
        } else {
            std::memcpy(&a, text.data(), text.size());
        }
        uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ text.size();
        h ^= h >> 31;
        // The shift keeps the top 64 - 52 = 12 bits, exactly the range of 4096 slots; a larger
        // kSlots needs a smaller shift.
        return static_cast<size_t>(h * 0x94D049BB133111EBull >> 52) & (kSlots - 1);
    }
    std::vector<Slot> slots_;
};

std::string width_message(size_t fields)
{
    return "expected 3 + 3 x N columns (marker, allele1, allele2, then three likelihoods per individual), found " +
           std::to_string(fields);
}

}  // namespace

void split_beagle_marker(const std::string &name, std::string *chrom, int64_t *pos)
{
    // "chr1_1234" gives chr1 and 1234, "chr_un_77" gives chr_un and 77. "_77", "chr1_x" and
    // "chr1_-5" stay whole with position 0.
    const size_t u = name.rfind('_');
    int64_t p = 0;
    if (u != std::string::npos && u > 0 && parse_int64(std::string_view(name).substr(u + 1), &p) && p >= 0) {
        *chrom = name.substr(0, u);
        *pos = p;
        return;
    }
    *chrom = name;
    *pos = 0;
}

Status read_beagle(const std::string &path, const std::vector<Individual> *names, GlStore *store,
                   ReadReport *report)
{
    *store = GlStore();
    // Cleared so that an open that fails without setting errno does not report a stale reason.
    errno = 0;
    std::unique_ptr<BGZF, BgzfCloser> f(bgzf_open(path.c_str(), "r"));
    if (!f)
        return Status::error(StatusCode::io_error,
                             "cannot open " + path + (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
    TARNIX_RETURN_IF_ERROR(check_bgzf_end(f.get(), path));
    KString line;
    std::vector<std::string_view> fields;
    int64_t line_no = 0;
    // The end of the file is a success with *got false; a damaged stream is an error. Blank lines
    // count in line_no too, so messages match the line numbers of the file.
    auto next_line = [&](bool *got) -> Status {
        const int r = bgzf_getline(f.get(), '\n', &line.s);
        if (r == -1) {
            *got = false;
            return Status();
        }
        if (r < -1) return Status::error(StatusCode::io_error, "cannot read " + path + " (damaged compressed data?)");
        line_no++;
        if (line.s.l > 0 && line.s.s[line.s.l - 1] == '\r') line.s.s[--line.s.l] = '\0';
        *got = true;
        return Status();
    };
    bool got = false;
    TARNIX_RETURN_IF_ERROR(next_line(&got));
    if (!got) return Status::error(StatusCode::invalid_input, path + ": empty file (no header line)");
    split_fields(std::string_view(line.s.s, line.s.l), &fields);
    // 6 columns are one individual and 9 are two; 8 fails since 5 is not a multiple of 3.
    if (fields.size() < 6 || (fields.size() - 3) % 3 != 0) return line_error(path, line_no, width_message(fields.size()));
    const size_t width = fields.size(), N = (width - 3) / 3;
    std::vector<Individual> inds;
    if (names != nullptr) {
        if (names->size() != N)
            return line_error(path, line_no,
                              "the header has " + std::to_string(N) + " individuals, the sample file " +
                                  std::to_string(names->size()));
        inds = *names;
    } else {
        inds.resize(N);
        // Names come from the first of each three columns (3, 6, 9, ...); the other two are not
        // compared with it.
        for (size_t i = 0; i < N; i++) inds[i].fid = inds[i].iid = std::string(fields[3 + 3 * i]);
    }
    std::vector<Marker> markers;
    std::vector<uint32_t> words;
    TripleCache cache;
    while (true) {
        TARNIX_RETURN_IF_ERROR(next_line(&got));
        if (!got) break;
        const std::string_view text(line.s.s, line.s.l);
        if (is_blank(text)) continue;
        split_fields(text, &fields);
        // With the width equal to the header's, the highest index used below, 5 + 3(N - 1) = width
        // - 1, is in range.
        if (fields.size() != width)
            return line_error(path, line_no,
                              "a row of " + std::to_string(fields.size()) + " columns where the header has " +
                                  std::to_string(width));
        Marker m;
        m.name = std::string(fields[0]);
        split_beagle_marker(m.name, &m.chrom, &m.pos);
        if (!allele_name(fields[1], &m.allele1) || !allele_name(fields[2], &m.allele2))
            return line_error(path, line_no,
                              "alleles must be 0-3 (A, C, G, T) or letters, found '" + std::string(fields[1]) +
                                  "' and '" + std::string(fields[2]) + "'");
        // Rows are appended marker-major: individual i of this marker is at base + i, the layout
        // PackedLikelihoods adopts.
        const size_t base = words.size();
        words.resize(base + N);
        for (size_t i = 0; i < N; i++) {
            // The key runs from the first number's first byte to the third's last, separators
            // included. This needs the fields to be views into one line in order; the same numbers
            // with other spacing are a separate entry.
            const std::string_view first = fields[3 + 3 * i], last = fields[5 + 3 * i];
            const std::string_view triple(first.data(),
                                          static_cast<size_t>(last.data() + last.size() - first.data()));
            // A hit skips the checks below, which the same text has already passed.
            if (cache.find(triple, &words[base + i])) continue;
            double l[3];
            for (int g = 0; g < 3; g++) {
                const std::string_view v = fields[3 + 3 * i + g];
                // The finite test comes before the sign test because a NaN would pass l < 0.
                if (!parse_decimal(v, &l[g]) || !std::isfinite(l[g]))
                    return line_error(path, line_no,
                                      "individual " + std::to_string(i + 1) + " (" + inds[i].iid +
                                          "): likelihood '" + std::string(v) + "' is not a number");
                if (l[g] < 0.0)
                    return line_error(path, line_no,
                                      "individual " + std::to_string(i + 1) + " (" + inds[i].iid +
                                          "): negative likelihood " + std::string(v));
            }
            // encode_gl throws on an all-zero triple; caught here, it becomes an error with file
            // and line.
            if (!(l[0] + l[1] + l[2] > 0.0))
                return line_error(path, line_no,
                                  "individual " + std::to_string(i + 1) + " (" + inds[i].iid +
                                      "): the three likelihoods sum to zero");
            words[base + i] = encode_gl(l[0], l[1], l[2]);
            cache.put(triple, words[base + i]);
        }
        markers.push_back(std::move(m));
    }
    if (markers.empty()) return Status::error(StatusCode::invalid_input, path + ": no marker rows after the header");
    // The flat count and the total are taken before words is moved into the store.
    size_t flat = 0;
    for (uint32_t w : words) flat += gl_is_flat(w);
    const size_t total = words.size();
    GlStore s(std::move(inds), std::move(markers), std::move(words));
    if (report != nullptr && flat > 0)
        report->notes.push_back(std::to_string(flat) + " of " + std::to_string(total) +
                                " likelihood triples are flat (no information) in " + path);
    *store = std::move(s);
    return Status();
}

}  // namespace tarnix
