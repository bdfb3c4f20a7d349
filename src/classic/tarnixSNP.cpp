// The driver: one straight run from the parameter file to the final result
// file. Every failure ends the process where it is found.
#include "tarnixSNP.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nrutil.h"
#include "parfileread.h"
#include "runmemory.h"
#include "runsettings.h"
#include "tarnixSNP_output.h"

// Exit status of a questionable parameter file or rejected settings.
static constexpr int SETTINGS_STATUS = -1;

[[noreturn]] static void questionable(const char *parfile)
{
    printf("Warning: Input parameter files questionable. Please check your parameter file: %s.\n", parfile);
    exit(SETTINGS_STATUS);
}

[[noreturn]] static void reject(const std::string &line)
{
    fputs(line.c_str(), stdout);
    exit(SETTINGS_STATUS);
}

// Reads, screens and reconciles the settings; on return they are usable and
// *seed points at the parsed Seed (or is null when the file names none).
static void load_settings(FILE *f, const char *parfile, RunSettings *s, unsigned long *seedval,
                          const unsigned long **seed)
{
    uint32_t seen = 0;
    if (read_settings(f, s, &seen) != 0) questionable(parfile);
    std::string missing = missing_keys(seen);
    if (!missing.empty()) {
        printf("Missing key(s) in the parameter file: %s\n", missing.c_str());
        questionable(parfile);
    }
    *seed = nullptr;
    if (seen & SEED_KEY) {
        if (!parse_seed(s->seedtext, seedval)) {
            printf("Seed <%s> is not a non-negative decimal integer of at most %lu.\n", s->seedtext, ULONG_MAX);
            questionable(parfile);
        }
        *seed = seedval;
    }
    std::string bad = check_ranges(*s);
    // Runs only if the range check passed, so at most one message is printed. Both checks precede
    // reconcile, which would divide by zero if Nout and step were both 0.
    if (bad.empty()) bad = check_schedule_input(*s);
    if (!bad.empty()) reject(bad);
    reconcile(s);
    bad = check_schedule_result(*s);
    if (!bad.empty()) reject(bad);
}

int tarnix_main(int argc, char **argv)
{
    RunSettings s;
    // Heap blocks, because read_settings may replace these pointers and the end of the run frees
    // them.
    s.genofn = (char *)calloc(256, 1);
    s.popfn = (char *)calloc(256, 1);
    smartassert(s.genofn != nullptr && s.popfn != nullptr, "Allocation failed");
    if (argc < 2) {
        fprintf(stderr, "missing parameter file name\n");
        exit(1);
    }
    FILE *parf = cant(argv[1], "r");
    print_banner(stdout);
    unsigned long seedval = 0;
    const unsigned long *seed = nullptr;
    load_settings(parf, argv[1], &s, &seedval, &seed);
    print_echo(stdout, s);
    fclose(parf);

    const int64_t I = s.I, M = s.M;
    const int32_t K = s.K;
    // check_ranges has held all three at 2^31-1 or less, so narrowing keeps their values.
    const int32_t I32 = (int32_t)I, M32 = (int32_t)M, MaxIter32 = (int32_t)s.MaxIter;
    char **ids = (char **)calloc((size_t)I, sizeof(char *));
    smartassert(ids != nullptr, "Allocation error");

    int32_t mismatch = 0;
    genomat G = loadaffy_flat(s.genofn, ids, I, M, &mismatch);
    // By now loadaffy_flat has released its own blocks and set no entry of ids, so only the array
    // itself is freed here. CountMatParam is called for the advice it prints; the two estimates it
    // stores are dropped.
    if (mismatch == 1) {
        int64_t fileM = M, fileI = I;
        CountMatParam(s.genofn, &fileM, &fileI);
        free(ids);
        exit(-1);
    }

    int32_t *pure = (int32_t *)malloc((size_t)I * sizeof(int32_t));
    smartassert(pure != nullptr, "Allocation error");
    // The exact text NONE stands for no individual file: everyone gets -1 and is estimated.
    if (strcmp(s.popfn, "NONE") == 0)
        for (int64_t i = 0; i < I; i++) pure[i] = -1;
    else
        LoadIndiInfo(s.popfn, pure, ids, K, I);

    check_run_memory(K, M, I, s.MaxIter);
    // Bounds are inclusive, so 0 to K - 1 makes K rows. The free calls below must repeat the
    // bounds used here.
    double **P = dmatrix(0, K - 1, 0, M32 - 1);
    double **Q = dmatrix(0, K - 1, 0, I32 - 1);
    double **Q2 = dmatrix(0, K - 1, 0, I32 - 1);
    double *total = dvector(0, I32 - 1);
    double *W = dvector(0, K - 1);
    double *num = dvector(0, K - 1);
    double *den = dvector(0, K - 1);
    // Indices 0 to MaxIter make one entry more than MaxIter, so a run of 0 iterations still has
    // one.
    double *L = dvector(0, MaxIter32);
    int32_t *indcount = ivector(0, I32 - 1);
    int32_t *markcount = ivector(0, M32 - 1);

    // This order is fixed: countAlleles fills the two count vectors that initialize_params hands
    // to nonnegfactor, and initialize_params fills total, by which EMstep divides, as well as the
    // starting P and Q.
    countAlleles(G, indcount, markcount, I, M);
    initialize_params(G, pure, P, Q, Q2, total, num, den, indcount, markcount, K, M, I, s.printP, seed);
    em_loop(G, pure, P, Q, Q2, total, W, num, den, L, ids, s.genofn, K, M, I, s.MaxIter, s.step, s.printP);

    freeaffy_flat(G);
    free_dmatrix(P, 0, K - 1, 0, M32 - 1);
    free_dmatrix(Q, 0, K - 1, 0, I32 - 1);
    free_dmatrix(Q2, 0, K - 1, 0, I32 - 1);
    free_dvector(total, 0, I32 - 1);
    free_dvector(W, 0, K - 1);
    free_dvector(num, 0, K - 1);
    free_dvector(den, 0, K - 1);
    free_dvector(L, 0, MaxIter32);
    free_ivector(indcount, 0, I32 - 1);
    free_ivector(markcount, 0, M32 - 1);
    free(pure);
    // The ID strings share one block reached through ids[0], so it must be released before the
    // array that holds that pointer.
    freeids(ids, I);
    free(ids);
    free(s.genofn);
    free(s.popfn);
    free(s.seedtext);
    return 0;
}
