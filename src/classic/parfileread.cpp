#include "parfileread.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// One line of the file, its line break included, must fit a piece.
static constexpr int PIECE = 256;

static char *skip_space(char *s)
{
    while (*s != '\0' && isspace((unsigned char)*s)) s++;
    return s;
}

// Decimal integer as strtoll reads it: optional sign, digits up to the
// first non-digit, 0 without digits, saturated at the 64-bit limits.
static int64_t read_integer(const char *v)
{
    return (int64_t)strtoll(v, nullptr, 10);
}

// Quoted text: drops the opening quote and ends the value at the next quote
// (or keeps the rest when there is none). Unquoted text is left as it is.
static char *unquote(char *v)
{
    if (*v != '"') return v;
    v++;
    char *close = strchr(v, '"');
    if (close != nullptr) *close = '\0';
    return v;
}

// Stores `value` through `ref` as `letter` says. False for an unknown letter
// or a failed copy.
static bool store(char letter, void *ref, char *value)
{
    switch (letter) {
    case 'i':
        // Narrowing keeps the low 32 bits, as a two's-complement cast does.
        *(int32_t *)ref = (int32_t)(uint32_t)(uint64_t)read_integer(value);
        return true;
    case 'l':
        *(int64_t *)ref = read_integer(value);
        return true;
    case 's':
        strcpy((char *)ref, unquote(value));
        return true;
    case 'p': {
        const char *text = unquote(value);
        size_t n = strlen(text);
        char *copy = (char *)malloc(n + 1);
        if (copy == nullptr) return false;
        memcpy(copy, text, n + 1);
        char **slot = (char **)ref;
        free(*slot);
        *slot = copy;
        return true;
    }
    default:
        return false;
    }
}

// Length of the next key of the list at *cursor (space-separated), which is
// advanced past it; 0 when the list is exhausted.
static size_t next_key(const char **cursor, const char **key)
{
    const char *s = *cursor;
    while (*s == ' ') s++;
    *key = s;
    while (*s != '\0' && *s != ' ') s++;
    *cursor = s;
    return (size_t)(s - *key);
}

// Finds `key` in the list and stores `value` through its reference. Returns
// false only when a matched key cannot be stored.
static bool assign(const char *keys, const char *types, uint32_t *seen, va_list refs, const char *key,
                   char *value)
{
    va_list walk;
    va_copy(walk, refs);
    const char *cursor = keys;
    size_t keylen = strlen(key);
    bool ok = true;
    for (uint32_t j = 0; types[j] != '\0'; j++) {
        const char *k;
        size_t n = next_key(&cursor, &k);
        if (n == 0) break;
        void *ref = va_arg(walk, void *);
        if (n != keylen || memcmp(k, key, n) != 0) continue;
        ok = store(types[j], ref, value);
        if (ok && seen != nullptr && j < 32) *seen |= (uint32_t)1 << j;
        break;
    }
    va_end(walk);
    return ok;
}

int32_t vinit_globals(FILE *f, const char *keys, const char *types, uint32_t *seen, va_list refs)
{
    char buf[PIECE];
    while (fgets(buf, PIECE, f) != nullptr) {
        char *line = skip_space(buf);
        if (*line == '\0') continue;
        char *eq = strchr(line, '=');
        if (eq == nullptr) return -1;
        char *keyend = eq;
        while (keyend > line && isspace((unsigned char)keyend[-1])) keyend--;
        *keyend = '\0';
        char *value = skip_space(eq + 1);
        size_t n = strlen(value);
        // A value needs one character and the line break; a missing break
        // means the last line is unterminated or the line overflowed a piece.
        if (n < 2 || value[n - 1] != '\n') return -1;
        value[n - 1] = '\0';
        if (!assign(keys, types, seen, refs, line, value)) return -1;
    }
    return 0;
}

int32_t init_globals(FILE *f, const char *keys, const char *types, ...)
{
    va_list refs;
    va_start(refs, types);
    int32_t r = vinit_globals(f, keys, types, nullptr, refs);
    va_end(refs);
    return r;
}

FILE *cant(const char *name, const char *mode)
{
    FILE *f = fopen(name, mode);
    if (f == nullptr) {
        ferrorf(stderr, "Can't open %s", name);
        exit(1);
    }
    return f;
}

int32_t ferrorf(FILE *stream, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int a = vfprintf(stream, format, args);
    va_end(args);
    int b = fprintf(stream, "Some sort of error\n");
    if (a < 0 || b < 0) return -1;
    return (int32_t)(a + b);
}
