/*
 * Turns an argument list built around a genotype file and K into tarnix's own flags. The input and
 * K are placed first, then one left-to-right pass translates, drops or copies each remaining
 * argument, and a default output prefix is added last. Values go through unchecked here, since the
 * resulting flags are parsed afterwards.
 */
#include "admixture_cli.h"

#include <chrono>
#include <cstring>

namespace tarnix {

namespace {
bool starts_with(const std::string &s, const char *head) { return s.rfind(head, 0) == 0; }
bool ends_with(const std::string &s, const std::string &tail)
{
    // The size test must come first: for a shorter s the subtraction would wrap and compare would
    // throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

// argv[input + 1] must exist. On an error *out keeps the flags translated so far, so it is usable
// only when the status is ok.
Status admixture_to_flags(int argc, char **argv, int input, std::vector<std::string> *out)
{
    std::vector<std::string> &args = *out;
    args.assign({argv[0]});
    const std::string file = argv[input], K = argv[input + 1];
    // The input position was found by these extensions (mode_dispatch.cpp).
    const bool geno = ends_with(file, ".geno");
    const std::string prefix = file.substr(0, file.size() - (geno ? 5 : 4));
    args.insert(args.end(), {geno ? "--eigenstrat" : ends_with(file, ".bed") ? "--bfile" : "--ped", prefix, "--K", K});
    // ADMIXTURE writes FILE.K.Q in the working directory.
    const size_t slash = prefix.find_last_of('/');
    // Outputs and the .P.in file use base, the .pop file uses prefix: data/x.bed gives x and
    // data/x.
    const std::string base = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
    bool out_given = false;
    for (int a = 1; a < argc; a++) {
        if (a == input || a == input + 1) continue;
        const std::string o = argv[a];
        // Appends one option value. attached is the flag's length: -j4 yields 4 from the same
        // argument, while -j 4 takes the next one and advances a, so the loop does not read it
        // again.
        auto value = [&](const char *flag, size_t attached) -> Status {
            if (o.size() > attached) {
                args.push_back(o.substr(attached));
                return Status();
            }
            // The genotype file is never taken as a value: -j data.bed 3 is an error.
            if (a + 1 >= argc || a + 1 == input)
                return Status::error(StatusCode::usage, std::string(flag) + " needs a value");
            args.push_back(argv[++a]);
            return Status();
        };
        if (starts_with(o, "-j") && !starts_with(o, "--")) {
            args.push_back("--threads");
            TARNIX_RETURN_IF_ERROR(value("-j", 2));
        } else if (o == "-s" || (starts_with(o, "-s") && !starts_with(o, "--"))) {
            args.push_back("--seed");
            TARNIX_RETURN_IF_ERROR(value("-s", 2));
            // ADMIXTURE's "-s time": a seed from the clock (the log shows it).
            if (args.back() == "time")
                args.back() = std::to_string(
                    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                        .count());
        } else if (o == "-C" || o == "-c") {
            args.push_back("--tol");
            TARNIX_RETURN_IF_ERROR(value(o.c_str(), 2));
        } else if (starts_with(o, "--cv=")) {
            args.insert(args.end(), {"--cv", o.substr(5)});
        } else if (starts_with(o, "-B") && o.size() > 2 && o[2] != '-') {
            args.insert(args.end(), {"-B", o.substr(2)});
        } else if (o == "--supervised" && (a + 1 >= argc || a + 1 == input || argv[a + 1][0] == '-')) {
            // A file name after --supervised instead sends both through the last branch unchanged.
            args.insert(args.end(), {"--supervised", prefix + ".pop"});
        } else if (o == "-P") {
            args.insert(args.end(), {"--project", base + "." + K + ".P.in"});
        } else if (o == "-m" || o == "-a" || ((starts_with(o, "-m") || starts_with(o, "-a")) && !starts_with(o, "--"))) {
            // The method and acceleration: tarnix picks its own update.
            if (o.size() == 2) a++;
        } else if (starts_with(o, "-l") || starts_with(o, "-e")) {
            return Status::error(StatusCode::usage, o + ": penalised estimation (ADMIXTURE's -l and -e) is not "
                                                        "available in tarnix");
        } else if (starts_with(o, "--haploid=")) {
            args.insert(args.end(), {"--haploid", o.substr(10)});
        } else {
            if (o == "--out") out_given = true;
            args.push_back(o);
        }
    }
    if (!out_given) args.insert(args.end(), {"--out", base});
    return Status();
}

}  // namespace tarnix
