// Plain-words names of input bytes for the readers' diagnostics.
#ifndef TARNIX_BYTENAME_H
#define TARNIX_BYTENAME_H

#include <string>

// A name a user can find the byte by: "'1'", "a tab", "a carriage return",
// "a space", "a newline", "a zero byte", "byte 255 (0xff)", ... Needs
// 0 <= c <= 255.
std::string byte_name(int c);

#endif
