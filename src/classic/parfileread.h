// Generic key = value parameter-file reader.
#ifndef TARNIX_PARFILEREAD_H
#define TARNIX_PARFILEREAD_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

// Reads `f` line by line and stores each value whose key is named in `keys`
// (space-separated) into the matching reference that follows, as its type
// letter in `types` says: 'i' -> int32_t* (decimal, low 32 bits kept),
// 'l' -> int64_t* (decimal, saturating), 's' -> char* (caller's buffer, big
// enough for any line), 'p' -> char** holding null or a malloc'd string,
// which is freed and replaced by a fresh malloc'd copy. Keys beyond the
// last type letter are never matched. Values set before an error stay set.
// Returns 0 when the whole file was read, -1 at the first malformed line.
// Does not close `f`.
int32_t init_globals(FILE *f, const char *keys, const char *types, ...);

// As init_globals; additionally, when `seen` is not null, bit j of *seen is
// set when some line named the j-th key (keys beyond 32 are not tracked).
int32_t vinit_globals(FILE *f, const char *keys, const char *types, uint32_t *seen, va_list refs);

// Opens `name` with `mode`, or reports "Can't open <name>" through ferrorf on
// stderr and exits with status 1.
FILE *cant(const char *name, const char *mode);

// Writes the formatted message, then "Some sort of error\n", to `stream`.
// Returns the characters written, or -1 when either write failed.
int32_t ferrorf(FILE *stream, const char *format, ...);

#endif
