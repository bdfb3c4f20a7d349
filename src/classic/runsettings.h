// The run's settings: reading them from the parameter file, screening them,
// the Nout/step reconciliation, the banner and the echo block.
#ifndef TARNIX_RUNSETTINGS_H
#define TARNIX_RUNSETTINGS_H

#include <cstdint>
#include <cstdio>
#include <string>

// The nine settings of a run plus the optional seed text. genofn, popfn and
// seedtext are malloc'd (or null) and owned by whoever holds the struct.
struct RunSettings {
    int64_t MaxIter = 0, M = 0, I = 0;
    int32_t K = 0, Nout = 0, step = 0, printP = 0;
    char *genofn = nullptr, *popfn = nullptr, *seedtext = nullptr;
};

// Key list and type letters handed to the parameter reader; bit j of the
// reader's `seen` mask stands for the j-th key. Seed is the only optional key.
extern const char PARAM_KEYS[];
extern const char PARAM_TYPES[];
constexpr uint32_t REQUIRED_KEYS = 0x1ff;  // the first nine keys
constexpr uint32_t SEED_KEY = 0x200;

// Reads the open parameter file into *s (genofn/popfn must hold null or
// malloc'd text; they are replaced when named). Sets *seen to the keys
// named. Returns the reader's result: 0 read, -1 questionable.
int32_t read_settings(FILE *f, RunSettings *s, uint32_t *seen);

// The required keys absent from `seen`, in key-list order, separated by
// single spaces; empty when none is missing.
std::string missing_keys(uint32_t seen);

// Strict seed: one or more decimal digits, then nothing but white space,
// value at most ULONG_MAX. Stores it in *seed and returns true, or returns
// false and leaves *seed alone.
bool parse_seed(const char *text, unsigned long *seed);

// Each returns the one-line message (with its line break) that rejects the
// settings, or an empty string when they pass.
// K, M, I in 1..2^31-1 and MaxIter in 0..2^31-1.
std::string check_ranges(const RunSettings &s);
// Before reconciling: Nout <= 0 with step <= 0 has no schedule.
std::string check_schedule_input(const RunSettings &s);
// After reconciling: MaxIter >= 2 needs step >= 1.
std::string check_schedule_result(const RunSettings &s);

// Nout >= 1: step = MaxIter / Nout; otherwise Nout = MaxIter / step. Needs
// check_schedule_input to have passed (step != 0 when Nout <= 0). 32-bit
// division of MaxIter's low 32 bits, truncating toward zero.
void reconcile(RunSettings *s);

// Banner lines 1 to 7 without their line breaks; print_banner writes them,
// each with a line break, then the closing "\n\n" write and its line break.
extern const char *const BANNER[7];
void print_banner(FILE *out);

// The success message and the echo block of the (reconciled) settings.
void print_echo(FILE *out, const RunSettings &s);

#endif
