/*
 * Turns a parameter file into checked settings and prints them. read_settings fills the struct and
 * a bit mask of the keys it met, which missing_keys compares with the required ones. The screening
 * functions return a message instead of stopping, so the caller decides how to end. Their order
 * matters: check_ranges and check_schedule_input belong before reconcile, which divides by Nout or
 * step, and check_schedule_result judges what that division left.
 */
#include "runsettings.h"

#include <cctype>
#include <climits>

#include "parfileread.h"

// The j-th key, the j-th type letter, the j-th pointer passed in read_settings and bit j of the
// mask belong together. Moving a key means changing them all, along with REQUIRED_KEYS and
// SEED_KEY.
const char PARAM_KEYS[] = "MaxIter K M I Nout step GenotypeFile IndividualFile printP Seed";
const char PARAM_TYPES[] = "lilliippip";

static constexpr int64_t COUNT_MAX = INT32_MAX;  // counts are handled as 32-bit ints downstream

// Calls the variadic reader with the struct's fields in key-list order.
static int32_t read_with_seen(FILE *f, uint32_t *seen, ...)
{
    va_list refs;
    va_start(refs, seen);
    int32_t r = vinit_globals(f, PARAM_KEYS, PARAM_TYPES, seen, refs);
    va_end(refs);
    return r;
}

int32_t read_settings(FILE *f, RunSettings *s, uint32_t *seen)
{
    *seen = 0;
    return read_with_seen(f, seen, &s->MaxIter, &s->K, &s->M, &s->I, &s->Nout, &s->step, &s->genofn, &s->popfn,
                          &s->printP, &s->seedtext);
}

std::string missing_keys(uint32_t seen)
{
    std::string names;
    const char *k = PARAM_KEYS;
    // Stops once no required bit is left, so an absent Seed is not reported. With seen = 0x1f5,
    // bits 1 and 3 are clear and the result is "K I".
    for (uint32_t j = 0; (REQUIRED_KEYS >> j) != 0; j++) {
        while (*k == ' ') k++;
        const char *end = k;
        while (*end != '\0' && *end != ' ') end++;
        if ((seen & ((uint32_t)1 << j)) == 0) {
            if (!names.empty()) names += ' ';
            names.append(k, end);
        }
        k = end;
    }
    return names;
}

bool parse_seed(const char *text, unsigned long *seed)
{
    const char *c = text;
    if (!isdigit((unsigned char)*c)) return false;
    unsigned long v = 0;
    for (; isdigit((unsigned char)*c); c++) {
        unsigned long d = (unsigned long)(*c - '0');
        // Tested before multiplying, because unsigned arithmetic wraps silently. With a 64-bit
        // unsigned long, 1844674407370955161 can still take a final 5 but not a 6.
        if (v > (ULONG_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    for (; *c != '\0'; c++)
        if (!isspace((unsigned char)*c)) return false;
    *seed = v;
    return true;
}

static std::string out_of_range(const char *name, int64_t value, int64_t lo)
{
    char line[160];
    snprintf(line, sizeof line, "Setting %s = %lld is out of range (allowed: %lld to %lld).\n", name,
             (long long)value, (long long)lo, (long long)COUNT_MAX);
    return line;
}

std::string check_ranges(const RunSettings &s)
{
    if (s.MaxIter < 0 || s.MaxIter > COUNT_MAX) return out_of_range("MaxIter", s.MaxIter, 0);
    // K needs no upper test: int32_t already ends at the limit the message prints.
    if (s.K < 1) return out_of_range("K", s.K, 1);
    if (s.M < 1 || s.M > COUNT_MAX) return out_of_range("M", s.M, 1);
    if (s.I < 1 || s.I > COUNT_MAX) return out_of_range("I", s.I, 1);
    return "";
}

std::string check_schedule_input(const RunSettings &s)
{
    if (s.Nout > 0 || s.step > 0) return "";
    char line[200];
    snprintf(line, sizeof line,
             "Nout = %d and step = %d give no output schedule: set Nout to 1 or more, or step to 1 or more.\n",
             s.Nout, s.step);
    return line;
}

std::string check_schedule_result(const RunSettings &s)
{
    // Runs of 0 or 1 iterations pass even with step = 0. MaxIter = 100 with Nout = 200 leaves step
    // = 0 and is rejected.
    if (s.MaxIter < 2 || s.step >= 1) return "";
    char line[240];
    snprintf(line, sizeof line,
             "Nout = %d exceeds MaxIter = %lld, which leaves step = %d: set Nout to at most %lld, "
             "or set Nout to 0 and step to 1 or more.\n",
             s.Nout, (long long)s.MaxIter, s.step, (long long)s.MaxIter);
    return line;
}

void reconcile(RunSettings *s)
{
    int32_t maxiter = (int32_t)(uint32_t)(uint64_t)s->MaxIter;
    // Nout wins when both are given: MaxIter = 1000, Nout = 10 and step = 7 end with step = 100.
    // With Nout = 0 and step = 300, Nout becomes 3.
    if (s->Nout >= 1)
        s->step = maxiter / s->Nout;
    else
        s->Nout = maxiter / s->step;
}

const char *const BANNER[7] = {
    "\t\t*************************************************",
    "\t\t*                                               *",
    "\t\t*   tarnix v.1.0                                *",
    "\t\t*   Maximum-likelihood admixture estimation:    *",
    "\t\t*   random starts refined by non-negative       *",
    "\t\t*     factorisation, then EM iterations         *",
    "\t\t*************************************************",
};

void print_banner(FILE *out)
{
    for (const char *line : BANNER) fprintf(out, "%s\n", line);
    fprintf(out, "%s\n", "\n\n");
}

void print_echo(FILE *out, const RunSettings &s)
{
    fprintf(out, "Input parameter files successfully read. \nPlease check that the information below is correct.\n");
    fprintf(out, "MaxIter: %ld\nK: %d\nM: %ld\nI: %ld\nNout: %d\nstep: %d\ngenofn: <%s>\npopfn: <%s>\nprintP:%d\n",
            (long)s.MaxIter, s.K, (long)s.M, (long)s.I, s.Nout, s.step, s.genofn, s.popfn, s.printP);
}
