#include "tarnixSNP_output.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "constants.h"
#include "failed_output.h"
#include "nonnegfactor.h"
#include "tarnixSNP.h"

std::string qfile_name(int32_t K, const char *genofn, int32_t index)
{
    if (index >= 0) {
        char name[48];
        snprintf(name, sizeof name, "Q%d%04d.txt", K, index);
        return name;
    }
    // Only the last path component may hold the extension, so a dot in a
    // directory name (run.1/geno) or a relative prefix (../geno) is kept.
    std::string name = genofn;
    size_t base = name.rfind('/');
    base = base == std::string::npos ? 0 : base + 1;
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > base) name.erase(dot);
    return name + "_result.txt";
}

void dumpqto(int32_t K, char **ids, const char *fn, double **Q, int64_t I)
{
    FILE *fout = fopen(fn, "w");
    smartassert(fout != nullptr, "Cannot write to output file.");
    for (int64_t i = 0; i < I; i++) {
        fprintf(fout, "%s: ", ids[i]);
        for (int32_t k = 0; k < K; k++) fprintf(fout, "%g ", Q[k][i]);
        fputc('\n', fout);
    }
    // A full disk or an I/O error shows up in the stream's error flag or at
    // the final flush; either must not pass for a complete file.
    bool written = ferror(fout) == 0;
    written = (fclose(fout) == 0) && written;
    // A cut-off Q file left behind would read as a complete one.
    if (!written) discard_failed_output(fn);
    smartassert(written, "Cannot write to output file.");
}

void dumpq(int32_t K, char **ids, const char *genofn, int32_t index, double **Q, int64_t I)
{
    std::string name = qfile_name(K, genofn, index);
    if (index >= 0)
        printf("Printing intermediate file %s\n", name.c_str());
    else
        printf("Printing final output file %s\n", name.c_str());
    dumpqto(K, ids, name.c_str(), Q, I);
}

int32_t percent_done(int32_t i, int64_t MaxIter)
{
    return (int32_t)lround((double)i * 100.0 / (double)MaxIter);
}

// The trace file stays open through the loop; every value is flushed at
// once, so a failed write is caught at the value that could not be stored.
struct Trace {
    FILE *f;
    std::string name;
};

// Ends the run through smartassert, like an unwritable Q file.
static void trace_failed(const Trace &t, const char *what)
{
    std::string msg = std::string("Cannot ") + what + " trace file " + t.name + ".";
    smartassert(false, msg.c_str());
}

static Trace trace_open(int32_t K)
{
    char name[48];
    snprintf(name, sizeof name, "loglike%d.txt", K);
    Trace t{fopen(name, "wt"), name};
    if (t.f == nullptr) trace_failed(t, "create");
    return t;
}

static void trace_put(const Trace &t, const char *format, double v)
{
    if (fprintf(t.f, format, v) < 0 || fflush(t.f) != 0) trace_failed(t, "write to");
}

static void trace_close(Trace &t)
{
    bool ok = ferror(t.f) == 0;
    ok = (fclose(t.f) == 0) && ok;
    t.f = nullptr;
    if (!ok) trace_failed(t, "write to");
}

void em_loop(genomat G, int32_t *pure, double **P, double **Q, double **Q2, const double *total, double *W,
             double *num, double *den, double *L, char **ids, const char *genofn, int32_t K, int64_t M, int64_t I,
             int64_t MaxIter, int32_t step, int32_t printP)
{
    Trace trace = trace_open(K);
    printf("Finished initialization! Starting EM ...\n");
    double **Qold = Q, **Qnew = Q2;
    bool converged = false;
    for (int32_t i = 0; i < MaxIter; i++) {
        L[i] = EMstep(K, G, total, P, Qnew, Qold, num, den, W, i, M, I, pure);
        if (i == 0) {
            trace_put(trace, "%9.5lg ", L[0]);
            dumpq(K, ids, genofn, 0, Qnew, I);
            printf("current likelihood = %2.7g\n", L[0]);
        } else {
            trace_put(trace, "%5.5lg ", L[i] - L[i - 1]);
            if (i % step == 0) {
                double avg = (L[i] - L[i - step]) / (double)step;
                dumpq(K, ids, genofn, i / step, Qnew, I);
                printf("Iteration %d, EM step %d%% completed. \n", i, percent_done(i, MaxIter));
                printf("Likelihood increase since last output = %2.7g / step \n", avg);
                if (printP > 0) writeQ(P, K, M, "cP.txt");
                fflush(stdout);
                if (i > CONVERGE_AFTER && fabs(avg) < CONVERGE_TOL) {
                    printf("Convergence criterion met, exiting...\n");
                    converged = true;
                    break;
                }
            }
        }
        std::swap(Qold, Qnew);
    }
    trace_close(trace);
    // Without a convergence stop the last swap has moved the newest Q into
    // the old role (or no iteration ran and it is the starting Q).
    dumpq(K, ids, genofn, -1, converged ? Qnew : Qold, I);
}
