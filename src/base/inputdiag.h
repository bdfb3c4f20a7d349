// Texts for the input readers' diagnostics.
#ifndef TARNIX_INPUTDIAG_H
#define TARNIX_INPUTDIAG_H

#include <string>

// A name a user can find the byte by: "'1'", "a tab", "a carriage return",
// "a space", "a newline", "a zero byte", "byte 255 (0xff)", ... Needs
// 0 <= c <= 255.
std::string byte_name(int c);

// printf into a string; texts longer than 511 bytes are cut there.
std::string strfmt(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
