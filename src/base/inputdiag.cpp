/*
 * Turns input bytes and printf arguments into strings, formatting through fixed stack buffers.
 */
#include "inputdiag.h"

#include <cstdarg>
#include <cstdio>

std::string byte_name(int c)
{
    switch (c) {
    case 0: return "a zero byte";
    case '\t': return "a tab";
    case '\n': return "a newline";
    case '\r': return "a carriage return";
    case ' ': return "a space";
    default: break;
    }
    char s[32];
    // Plain ASCII bounds, so the locale plays no part: 200 falls outside and gives "byte 200
    // (0xc8)".
    if (c > ' ' && c < 127)
        snprintf(s, sizeof s, "'%c'", c);
    else
        snprintf(s, sizeof s, "byte %d (0x%02x)", c, c);
    return s;
}

std::string strfmt(const char *format, ...)
{
    char s[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(s, sizeof s, format, ap);
    va_end(ap);
    return s;
}
