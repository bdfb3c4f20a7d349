// The readers take a file name: each harness writes its input to one file
// of its own, in a fresh directory of the process, overwritten per input.
#ifndef TARNIX_FUZZ_SCRATCH_FILE_H
#define TARNIX_FUZZ_SCRATCH_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the bytes to the file `name` of the process's scratch directory
// and returns its path (valid until the next call with that name).
const std::string &scratch_file(const char *name, const uint8_t *data, size_t size);

// A file set's input: the first file's bytes, a zero byte, the second's, a
// zero byte, then the third's, written as in.<first>, in.<second> and
// in.<third> (names[] are the extensions, without the dot). Returns the
// set's prefix (the scratch directory's "in"), or "" when the input holds
// fewer than two zero bytes.
std::string scratch_file_set(const uint8_t *data, size_t size, const char *const names[3]);

#endif
