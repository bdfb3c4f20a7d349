// The PED genotype reader: one pass over the file, one code byte per
// genotype, the ID strings kept for the individual file and the Q files.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/mman.h>

#include "inputdiag.h"
#include "linereader.h"
#include "stopdiag.h"
#include "tarnixSNP.h"

namespace {

const char *const FN = "loadaffy_flat";

// Code of an allele pair, indexed by 3 * (ch1 - '0') + (ch2 - '0'); the
// tail only keeps the fast path's masked index inside the table.
constexpr geno_t PAIR_CODE[16] = {9, 3, 4, 3, 0, 1, 4, 1, 2, 0, 0, 0, 0, 0, 0, 0};

// Where a diagnostic points: the line being read and its piece.
struct LineCtx {
    const char *fn;
    int64_t lineno;    // counted from 1
    const char *buff;  // the piece as a C string
    int64_t len;       // bytes of the piece; the string may end sooner
    bool capped;       // the piece is the first 6 x M + 999 bytes of a longer line
};

[[noreturn]] void stop_line(const LineCtx &c, const char *cond, int64_t col, const std::string &why)
{
    stop_at(FN, cond, c.fn, c.lineno, col, why.c_str());
}

[[noreturn]] void stop_alloc(const char *cond, const char *what, int64_t n)
{
    stop_at(FN, cond, nullptr, 0, 0, strfmt("cannot obtain %" PRId64 " bytes for the %s", n, what).c_str());
}

// Names the byte at offset p of the line; at the piece's end that is where
// the line's text stops without a newline.
std::string what_at(const LineCtx &c, int64_t p)
{
    if (p < c.len) return byte_name(static_cast<unsigned char>(c.buff[p]));
    if (c.buff[c.len - 1] == '\n') return "the end of the line";
    if (c.capped) return "the end of the part that was read (a line may hold at most 6 x M + 999 bytes)";
    return "the end of the file, which has no newline after its last line";
}

// Scans the six space-separated leading fields and returns the header
// length (junkCount); *idlen gets the length of "FID IID " (through the
// second space). Never looks past the string's end.
int64_t scan_header(const LineCtx &c, int64_t *idlen)
{
    int64_t p = 0;
    int32_t spaces = 0;
    while (spaces < 6) {
        char ch = c.buff[p];
        if (ch == '\0')
            stop_line(c, "spaces == 6", p + 1,
                      strfmt("the line has fewer than six leading fields: its text ends after %d space%s", spaces,
                          spaces == 1 ? "" : "s"));
        ++p;
        if (ch == ' ' && ++spaces == 2) *idlen = p;
    }
    return p;
}

// The ID block: the ID strings back to back, each with its zero byte. It
// grows as needed, so the handles into it are set only after the last line.
struct IdBlock {
    char *p = nullptr;
    int64_t cap = 0, used = 0;
};

void id_reserve(IdBlock &b, int64_t cap)
{
    b.p = static_cast<char *>(malloc(static_cast<size_t>(cap)));
    if (b.p == nullptr) stop_alloc("name != ((void *)0)", "ID strings", cap);
    b.cap = cap;
}

void id_append(IdBlock &b, const char *s, int64_t n)
{
    if (b.used + n + 1 > b.cap) {
        int64_t cap = b.cap;
        while (cap < b.used + n + 1) cap *= 2;
        char *q = static_cast<char *>(realloc(b.p, static_cast<size_t>(cap)));
        if (q == nullptr) stop_alloc("name != ((void *)0)", "ID strings", cap);
        b.p = q;
        b.cap = cap;
    }
    memcpy(b.p + b.used, s, static_cast<size_t>(n));
    b.p[b.used + n] = '\0';
    b.used += n + 1;
}

// Code of an allele pair indexed by 4 * (ch1 & 3) + (ch2 & 3), for alleles
// already known to be 0, 1 or 2.
constexpr geno_t PAIR_CODE4[16] = {9, 3, 4, 0, 3, 0, 1, 0, 4, 1, 2, 0, 0, 0, 0, 0};

// Two genotypes "a?b a?b " in one little-endian word: the alleles' bytes
// are 0x30..0x32, the separators non-zero, the spaces spaces. Returns
// non-zero for any other word; writes both codes either way.
inline uint64_t pair_fast(uint64_t w, geno_t *row)
{
    const uint64_t ALLELES_HI = 0x00FC00FC00FC00FCull, DIGITS = 0x0030003000300030ull;
    const uint64_t ALLELES_LO = 0x0003000300030003ull, ONES = 0x0001000100010001ull;
    const uint64_t GAPS = 0xFF000000FF000000ull, SPACES = 0x2000000020000000ull;
    const uint64_t y = w & ALLELES_LO;
    uint64_t bad = ((w & ALLELES_HI) ^ DIGITS)  // not 0x30..0x33
                   | (y & (y >> 1) & ONES)       // 0x33
                   | ((w & GAPS) ^ SPACES)       // no space after a genotype
                   | ((w & 0x000000000000FF00ull) == 0) | ((w & 0x0000FF0000000000ull) == 0);
    row[0] = PAIR_CODE4[((w & 3) << 2) | ((w >> 16) & 3)];
    row[1] = PAIR_CODE4[((w >> 30) & 12) | ((w >> 48) & 3)];
    return bad;
}

// The well-formed layout "a?b a?b ... a?b\n" of exactly 4 x M bytes, every
// allele 0, 1 or 2 and no separator a zero byte: writes the M codes and
// returns true. Anything else returns false, possibly after writing codes
// into the row, which the general path then rewrites.
bool section_fast(const unsigned char *s, int64_t sectlen, int64_t M, geno_t *row)
{
    if (M < 1 || sectlen != 4 * M || s[sectlen - 1] != '\n') return false;
    uint64_t bad = 0;
    int64_t m = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Pairs of genotypes that are followed by a space (all but the last).
    for (; m + 2 < M; m += 2, s += 8) {
        uint64_t w;
        memcpy(&w, s, 8);
        bad |= pair_fast(w, row + m);
    }
#endif
    for (; m < M; ++m, s += 4) {
        uint32_t a = s[0] - uint32_t('0'), b = s[2] - uint32_t('0');
        bad |= (a > 2) | (b > 2) | (s[1] == 0) | (m + 1 < M && s[3] != ' ');
        row[m] = PAIR_CODE[(3 * a + b) & 15];
    }
    return bad == 0;
}

// The genotype section, character by character, with every check in the
// order a reader of the layout meets them. Writes at most M codes into the
// row; stops on any fault.
void section_general(const LineCtx &c, int64_t junkCount, int64_t M, geno_t *row)
{
    const unsigned char *b = reinterpret_cast<const unsigned char *>(c.buff);
    int64_t p = junkCount, g = 0;
    for (;;) {
        if (b[p] == ' ') ++p;  // one space only: a second one is no allele
        if (b[p] == '\n') break;
        if (b[p] == 255) {
            // Read as the end of the text, a byte 255 may end the section
            // only where the line ends anyway: with bytes after it, a line
            // cut into pieces by the line reader could pass for two.
            const bool at_end = b[p + 1] == '\n' || (p + 1 == c.len && !c.capped);
            if (!at_end)
                stop_line(c, "ch1 != (-1) || next == '\\n'", p + 1,
                          strfmt("genotype %" PRId64 ": a byte 255 may stand only directly before the line's end, "
                              "but %s follows it",
                              g + 1, what_at(c, p + 1).c_str()));
            break;
        }
        if (b[p] < '0' || b[p] > '2')
            stop_line(c, "ch1 >= '0' && ch1 <= '2'", p + 1,
                      strfmt("genotype %" PRId64 ": expected an allele 0, 1 or 2 or the line's end, found %s", g + 1,
                          what_at(c, p).c_str()));
        // The separator is not examined, but the second allele must lie
        // within the line's text.
        int64_t q = b[p + 1] == 0 ? p + 1 : p + 2;
        if (b[q] == 255)
            stop_line(c, "ch2 != (-1)", q + 1, strfmt("genotype %" PRId64 ": the second allele is a byte 255", g + 1));
        if (b[q] < '0' || b[q] > '2')
            stop_line(c, "ch2 >= '0' && ch2 <= '2'", q + 1,
                      strfmt("genotype %" PRId64 ": expected a second allele 0, 1 or 2, found %s", g + 1,
                          what_at(c, q).c_str()));
        if (g < M) row[g] = PAIR_CODE[3 * (b[p] - '0') + (b[q] - '0')];
        ++g;
        p += 3;
        if (b[p] == '\n') break;
    }
    if (p + 1 - junkCount != 4 * M)
        stop_line(c, "(long)(p - buff) + 1 - junkCount == 4 * N", p + 1,
                  strfmt("the genotype section holds %" PRId64 " characters through its end, not 4 x M = %" PRId64,
                      p + 1 - junkCount, 4 * M));
    if (g > M)
        stop_line(c, "ngeno <= N", p + 1,
                  strfmt("the line holds %" PRId64 " genotypes, more than M = %" PRId64
                      " (some are written without a space between them)",
                      g, M));
}

// Releases what a read made before a dimension mismatch.
struct Made {
    geno_t *out = nullptr;
    genomat ix = nullptr;
    IdBlock ids;
    void release()
    {
        free(out);
        free(ix);
        free(ids.p);
    }
};

genomat report_mismatch(FILE *f, Made &made, const char *what, int32_t *flag)
{
    printf("Numbers of %s mismatch!\n", what);
    fclose(f);
    made.release();
    *flag = 1;
    return nullptr;
}

// The genotype block, released with free(). A large one is asked for in
// transparent huge pages: first touching it page by page costs a read
// about a fifth of its time otherwise.
geno_t *alloc_block(int64_t n)
{
    const int64_t HUGE_PAGE = int64_t(1) << 21;
#ifdef MADV_HUGEPAGE
    if (n >= 4 * HUGE_PAGE) {
        const int64_t rounded = (n + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
        void *p = aligned_alloc(static_cast<size_t>(HUGE_PAGE), static_cast<size_t>(rounded));
        if (p != nullptr) madvise(p, static_cast<size_t>(rounded), MADV_HUGEPAGE);  // advice only
        return static_cast<geno_t *>(p);
    }
#endif
    return static_cast<geno_t *>(malloc(n > 0 ? static_cast<size_t>(n) : 1));
}

int64_t checked_product(int64_t a, int64_t b)
{
    int64_t r;
    if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r)) return -1;
    return r;
}

} // namespace

genomat loadaffy_flat(const char *fn, char **ids, int64_t I, int64_t M, int32_t *mismatch_flag)
{
    if (M < 0 || M > INT64_MAX / 8)
        stop_at(FN, "buff != ((void *)0)", nullptr, 0, 0,
                strfmt("no line buffer can be sized for M = %" PRId64, M).c_str());
    if (I < 0)
        stop_at(FN, "out != ((void *)0)", nullptr, 0, 0,
                strfmt("no genotype block can be sized for I = %" PRId64, I).c_str());
    const int64_t cap = 6 * M + 999;  // one fgets of 6 x M + 1000 bytes
    LineReader rd;
    if (!rd.reserve(cap)) stop_alloc("buff != ((void *)0)", "line buffer", cap + 1);

    Made made;
    const int64_t block = checked_product(I, M);
    made.out = block < 0 ? nullptr : alloc_block(block);
    if (made.out == nullptr) stop_alloc("out != ((void *)0)", "genotype block", block);
    // At least one entry: freeaffy_flat finds the block through entry 0
    // even when there are no rows.
    const int64_t ixbytes = checked_product(I > 0 ? I : 1, int64_t(sizeof(geno_t *)));
    made.ix = ixbytes < 0 ? nullptr : static_cast<genomat>(malloc(static_cast<size_t>(ixbytes)));
    if (made.ix == nullptr) stop_alloc("ix != ((void *)0)", "row index vector", ixbytes);
    made.ix[0] = made.out;
    // 100 bytes per individual is plenty for usual IDs; the block grows
    // past it when needed, so start small for huge I.
    id_reserve(made.ids, I < 10000 ? 100 * I + 1 : 1000000);

    FILE *f = fopen(fn, "r");
    smartassert(f != nullptr, "Cannot find input genotype file. ");
    rd.attach(f);
    printf("\nReading %s...\n", fn);

    for (int64_t i = 0; i < I; ++i) {
        geno_t *row = made.out + i * M;
        made.ix[i] = row;
        char *line;
        int64_t len;
        if (!rd.next(&line, &len)) return report_mismatch(f, made, "individuals", mismatch_flag);
        LineCtx c{fn, i + 1, line, len, len == cap && line[len - 1] != '\n'};
        if (line[0] == '\0') stop_line(c, "len > 0", 1, "the line begins with a zero byte");
        int64_t idlen = 0;
        const int64_t junkCount = scan_header(c, &idlen);
        if (i == 0 && static_cast<int64_t>(strlen(line)) - junkCount != 4 * M)
            return report_mismatch(f, made, "markers", mismatch_flag);
        const unsigned char *sect = reinterpret_cast<const unsigned char *>(line) + junkCount;
        if (!section_fast(sect, len - junkCount, M, row)) section_general(c, junkCount, M, row);
        id_append(made.ids, line, idlen);
    }
    char *line;
    int64_t len;
    if (rd.next(&line, &len)) return report_mismatch(f, made, "individuals", mismatch_flag);
    fclose(f);

    // The block has its final place now: point every handle into it.
    if (I > 0) {
        char *p = made.ids.p;
        for (int64_t i = 0; i < I; ++i) {
            ids[i] = p;
            p += strlen(p) + 1;
        }
    } else {
        free(made.ids.p);
    }
    printf("Finished reading \"%s\" which has %" PRId64 " rows and %" PRId64 " columns\n", fn, I, M);
    printf("[allocated %" PRId64 " bytes to store it plus the index vector]\n\n", block);
    return made.ix;
}

void freeaffy_flat(genomat ix)
{
    if (ix == nullptr) return;
    free(ix[0]);
    free(ix);
}

void freeids(char **ids, int64_t I)
{
    if (ids != nullptr && I > 0) free(ids[0]);
}
