// The individual file: per individual, its two ID fields as in the genotype
// file and an optional population label 0..K.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "inputdiag.h"
#include "stopdiag.h"
#include "tarnixSNP.h"

namespace {

const char *const FN = "LoadIndiInfo";

bool blank(char c) { return c == ' ' || c == '\t'; }

struct Where {
    const char *fn;
    int64_t lineno;
    const char *buff;
};

[[noreturn]] void stop_line(const Where &w, const char *cond, const char *at, const std::string &why)
{
    stop_at(FN, cond, w.fn, w.lineno, at != nullptr ? at - w.buff + 1 : 0, why.c_str());
}

// The ID string without its final space, for quoting.
std::string shown_id(const char *id)
{
    size_t n = strlen(id);
    return std::string(id, n > 0 && id[n - 1] == ' ' ? n - 1 : n);
}

// Steps over the two ID fields of the line, which must equal those of the
// ID string; returns the place after the second field's blank.
const char *match_ids(const Where &w, const char *id, int64_t row)
{
    const char *pbuff = w.buff, *pID = id;
    for (int32_t field = 1; field <= 2; ++field) {
        while (blank(*pbuff)) ++pbuff;
        while (blank(*pID)) ++pID;
        // The line holds a newline before its end, so the line cursor never
        // passes it, and the ID cursor moves only on equal non-zero bytes.
        for (;; ++pbuff, ++pID) {
            bool line_ends = blank(*pbuff);
            if (line_ends && blank(*pID)) break;
            if (line_ends || *pID != *pbuff)
                stop_line(w, "*pID ++ == *pbuff ++", pbuff,
                          strfmt("field %d differs from individual %" PRId64 " of the genotype file, \"%s\"%s", field,
                              row + 1, shown_id(id).c_str(),
                              *pbuff == '\n' && field == 2 ? " (the second field needs a blank after it)" : ""));
        }
    }
    return pbuff;
}

// Reads the optional label at p: -1 for none or 0, else label - 1.
int32_t read_label(const Where &w, const char *p, int32_t K)
{
    while (blank(*p)) ++p;
    if (*p == '\n' || *p == '\0') return -1;
    const char *start = p;
    int64_t label = 0;  // saturates above K: only "greater than K" matters then
    for (; *p != '\n' && *p != '\0' && !blank(*p); ++p) {
        if (*p < '0' || *p > '9')
            stop_line(w, "*pbuff >= '0' && *pbuff <= '9'", p,
                      strfmt("the label holds %s; a label is a whole number 0 to K = %d",
                          byte_name(static_cast<unsigned char>(*p)).c_str(), K));
        if (label <= K) label = label * 10 + (*p - '0');
    }
    if (label > K)
        stop_line(w, "pure[row] >= 0 && pure[row] <= K", start,
                  strfmt("the label %.*s is greater than K = %d", static_cast<int>(p - start), start, K));
    return static_cast<int32_t>(label - 1);
}

} // namespace

void LoadIndiInfo(const char *fn, int32_t *pure, char **ids, int32_t K, int64_t I)
{
    char *buff = static_cast<char *>(malloc(256));
    smartassert(buff != nullptr, "Allocation error");
    FILE *f = fopen(fn, "r");
    if (f == nullptr) {
        // Composed to fit the whole name, however long.
        std::string msg = std::string("File ") + fn + " was not found\n";
        smartassert(false, msg.c_str());
    }
    for (int64_t row = 0; row < I; ++row) {
        Where w{fn, row + 1, buff};
        if (fgets(buff, 256, f) == nullptr)
            stop_line(w, "fgets(buff, 256, f) != ((void *)0)", nullptr,
                      strfmt("the file ends before the line of individual %" PRId64 " (it needs I = %" PRId64
                          " lines)",
                          row + 1, I));
        size_t len = strlen(buff);
        if (len == 0) stop_line(w, "len > 0", buff, "the line begins with a zero byte");
        if (buff[len - 1] != '\n')
            stop_line(w, "buff[len - 1] == '\\n'", buff + len,
                      len == 255   ? "the line holds more than 254 characters before its newline"
                      : feof(f)    ? "the file's last needed line has no newline"
                                   : "the line holds a zero byte");
        const char *p = match_ids(w, ids[row], row);
        pure[row] = read_label(w, p, K);
    }
    fclose(f);
    free(buff);
}
