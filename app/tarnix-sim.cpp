// tarnix-sim: the command line around write_dataset.
#include <cerrno>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "simulate.h"

// The defaults quoted here are plain text: the prefix's is set in main and the others come from
// SimSettings, so a change there has to be repeated here.
static const char USAGE[] =
    "Usage: tarnix-sim [options]\n"
    "Draws genotypes from the admixture model and writes PREFIX.ped (genotypes),\n"
    "PREFIX.params (parameter file for tarnix), PREFIX.indiv (individual file\n"
    "labelling the unadmixed individuals), PREFIX.Q.true and PREFIX.P.true;\n"
    "with --gl-out, genotype likelihoods from simulated reads.\n"
    "\n"
    "  --individuals N    individuals I (default 100)\n"
    "  --markers N        markers M (default 1000)\n"
    "  --populations N    populations K (default 3)\n"
    "  --fst F            Balding-Nichols Fst, 0 < F < 1 (default 0.1)\n"
    "  --alpha A          Dirichlet concentration of each Q column, > 0 (default 1)\n"
    "  --unadmixed N      unadmixed individuals per population (default 0)\n"
    "  --missing R        rate of genotypes with both alleles missing (default 0)\n"
    "  --half-missing R   rate of genotypes with one allele missing (default 0)\n"
    "  --seed S           random seed, 0..4294967295 (default 1)\n"
    "  --depth D          mean read depth for genotype likelihoods, > 0\n"
    "  --depth-sd S       sd of the individuals' mean depths (Gamma; default 0)\n"
    "  --error E          per-read base error rate, 0 < E < 0.75 (default 0.01)\n"
    "  --gl-out FORMATS   likelihood files: beagle (PREFIX.beagle.gz), vcf\n"
    "                     (PREFIX.vcf.gz, GT:PL:GL) or beagle,vcf; needs --depth\n"
    "  --out PREFIX       prefix of the output files (default sim)\n"
    "  --help             print this help and exit\n"
    "Options take their value as the next argument or after '='.\n";

// Parses a whole decimal integer; false for anything else or out of range.
static bool parse_int(const char *v, int64_t *out)
{
    // strtoll would skip leading blanks, and on an empty string it stops at once on the
    // terminating zero, which would pass the test below as 0. The cast is needed because isspace
    // is undefined for negative char values.
    if (*v == '\0' || isspace(static_cast<unsigned char>(*v))) return false;
    char *end = nullptr;
    errno = 0;
    long long x = strtoll(v, &end, 10);
    // A number too large for long long sets errno, which is why it is cleared first; text left
    // over, as in "12x", leaves end short of the terminator. *out is untouched on failure.
    if (errno != 0 || *end != '\0') return false;
    *out = x;
    return true;
}

// Parses a whole finite decimal number; false for anything else.
static bool parse_real(const char *v, double *out)
{
    if (*v == '\0' || isspace(static_cast<unsigned char>(*v))) return false;
    char *end = nullptr;
    errno = 0;
    double x = strtod(v, &end);
    // strtod accepts "inf" and "nan" without setting errno, so isfinite has to turn them away;
    // 1e999 is caught as ERANGE.
    if (errno == ERANGE || *end != '\0' || !std::isfinite(x)) return false;
    *out = x;
    return true;
}

// Returns the exit status, so that main can report and leave in one statement.
static int fail(const std::string &why)
{
    fprintf(stderr, "tarnix-sim: %s\nTry 'tarnix-sim --help'.\n", why.c_str());
    return 1;
}

// Stores option `name`'s value `v`; returns "" or why it is unusable.
static std::string set_option(const std::string &name, const char *v, SimSettings *s, std::string *prefix)
{
    int64_t n = 0;
    double x = 0.0;
    // Completed by the numeric branches, as in "--fst: 'abc' is not a number".
    const std::string bad = "--" + name + ": '" + v + "' is not ";
    if (name == "out") {
        *prefix = v;
        return "";
    }
    if (name == "individuals" || name == "markers" || name == "populations" || name == "unadmixed" ||
        name == "seed") {
        if (!parse_int(v, &n)) return bad + "a whole number";
        if (name == "individuals") s->individuals = n;
        if (name == "markers") s->markers = n;
        if (name == "unadmixed") s->unadmixed = n;
        if (name == "populations") {
            // Tested while n still has 64 bits: the field is an int32_t, and the cast below could
            // turn a larger count into a different one.
            if (n < 1 || n > INT32_MAX) return "--populations must be between 1 and 2147483647";
            s->populations = static_cast<int32_t>(n);
        }
        if (name == "seed") {
            if (n < 0) return "--seed must be between 0 and 4294967295";
            s->seed = static_cast<uint64_t>(n);
        }
        return "";
    }
    if (name == "gl-out") {
        const std::string f = v;
        // Both flags are assigned each time, so a repeated --gl-out replaces the earlier choice:
        // beagle, then vcf, leaves only vcf.
        s->gl_beagle = f == "beagle" || f == "beagle,vcf" || f == "vcf,beagle";
        s->gl_vcf = f == "vcf" || f == "beagle,vcf" || f == "vcf,beagle";
        if (!s->gl_beagle && !s->gl_vcf) return "--gl-out: '" + f + "' is not beagle, vcf or beagle,vcf";
        return "";
    }
    if (name == "fst" || name == "alpha" || name == "missing" || name == "half-missing" || name == "depth" ||
        name == "depth-sd" || name == "error") {
        if (!parse_real(v, &x)) return bad + "a number";
        if (name == "depth") s->depth = x;
        if (name == "depth-sd") s->depth_sd = x;
        if (name == "error") s->error = x;
        if (name == "fst") s->fst = x;
        if (name == "alpha") s->alpha = x;
        if (name == "missing") s->missing = x;
        if (name == "half-missing") s->half_missing = x;
        return "";
    }
    // Reached only when no branch above knew the name, so a new option needs its own branch that
    // returns "".
    return "unknown option --" + name;
}

int main(int argc, char **argv)
{
    SimSettings s;
    std::string prefix = "sim";
    for (int j = 1; j < argc; j++) {
        std::string a = argv[j];
        if (a == "--help" || a == "-h") {
            fputs(USAGE, stdout);
            return 0;
        }
        // A bare "--" is refused too, since it would leave an empty option name.
        if (a.compare(0, 2, "--") != 0 || a.size() == 2) return fail("unexpected argument '" + a + "'");
        std::string name = a.substr(2), value;
        size_t eq = name.find('=');
        const char *v = nullptr;
        // Splits at the first '=', so --out=a=b gives the prefix "a=b". The value is copied before
        // name is cut, and v points into that copy, which lives until the end of this pass.
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            v = value.c_str();
        } else if (j + 1 < argc) {
            // The next argument is taken whatever it looks like, so a negative number can be a
            // value; "--fst --alpha" fails because '--alpha' is not a number. Advancing j keeps it
            // from being read again as an option.
            v = argv[++j];
        } else {
            return fail("--" + name + " needs a value");
        }
        std::string bad = set_option(name, v, &s, &prefix);
        if (!bad.empty()) return fail(bad);
    }
    // Checked once the loop has stored every option, so their order on the command line does not
    // matter.
    std::string bad = check_settings(s);
    if (!bad.empty()) return fail(bad);

    SimReport rep;
    try {
        bad = write_dataset(s, prefix, &rep);
    } catch (const std::exception &) {  // bad_alloc, or length_error beyond any address space
        bad = "not enough memory for the K x M frequencies and K x I proportions of these sizes";
    }
    // Printed without fail(), whose pointer to --help is kept for errors in the options.
    if (!bad.empty()) {
        fprintf(stderr, "tarnix-sim: %s\n", bad.c_str());
        return 1;
    }
    if (rep.forced_genotypes > 0)
        fprintf(stderr,
                "tarnix-sim: warning: the missing rates leave too few non-missing alleles for tarnix "
                "(each individual needs min(M, 10), each marker min(I, 10)); %" PRId64
                " genotypes of %" PRId64 " individuals were kept more complete than drawn, so the "
                "files hold fewer missing alleles than asked\n",
                rep.forced_genotypes, rep.forced_individuals);
    // The last four %s are two pairs of separator and name, both empty when that format was not
    // asked for: with only vcf and the prefix "sim", the line ends in "sim.P.true, sim.vcf.gz".
    // The temporary strings behind c_str() last until printf returns.
    printf("Wrote %s.ped (%" PRId64 " individuals, %" PRId64 " markers), %s.params, %s.indiv, %s.Q.true, "
           "%s.P.true%s%s%s%s\n",
           prefix.c_str(), s.individuals, s.markers, prefix.c_str(), prefix.c_str(), prefix.c_str(),
           prefix.c_str(), s.gl_beagle ? ", " : "", s.gl_beagle ? (prefix + ".beagle.gz").c_str() : "",
           s.gl_vcf ? ", " : "", s.gl_vcf ? (prefix + ".vcf.gz").c_str() : "");
    return 0;
}
