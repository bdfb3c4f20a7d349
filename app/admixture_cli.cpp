#include "admixture_cli.h"

#include <chrono>

#include "input_formats.h"
#include "mode_dispatch.h"

namespace tarnix {

namespace {
bool starts_with(const std::string &s, const char *head) { return s.rfind(head, 0) == 0; }
}  // namespace

Status admixture_to_flags(int argc, char **argv, int input, std::vector<std::string> *out)
{
    std::vector<std::string> &args = *out;
    args.assign({argv[0]});
    // The flag form (no input position) takes the short options alone.
    const bool positional = input > 0;
    const std::string file = positional ? argv[input] : "", K = positional ? argv[input + 1] : "";
    std::string flag, prefix;
    if (positional) {
        admixture_input_flag(file, &flag, &prefix);
        args.insert(args.end(), {flag, prefix, "--K", K});
    }
    // A VCF or Beagle file's name without its extension, as for a prefix.
    const std::string stem = strip_format_ending(prefix);
    // ADMIXTURE writes FILE.K.Q in the working directory.
    const size_t slash = stem.find_last_of('/');
    const std::string base = slash == std::string::npos ? stem : stem.substr(slash + 1);
    bool out_given = false;
    for (int a = 1; a < argc; a++) {
        if (positional && (a == input || a == input + 1)) continue;
        const std::string o = argv[a];
        auto value = [&](const char *flag, size_t attached) -> Status {
            if (o.size() > attached) {
                args.push_back(o.substr(attached));
                return Status();
            }
            if (a + 1 >= argc || (positional && a + 1 == input))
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
        } else if (starts_with(o, "-C") || starts_with(o, "-c")) {
            // ADMIXTURE's -C ends the point estimate, its -c the re-fits of
            // cross-validation and the bootstrap.
            args.push_back(o[1] == 'C' ? "--tol" : "--refit-tol");
            TARNIX_RETURN_IF_ERROR(value(o.substr(0, 2).c_str(), 2));
        } else if (starts_with(o, "--cv=")) {
            args.insert(args.end(), {"--cv", o.substr(5)});
        } else if (starts_with(o, "-B") && o.size() > 2 && o[2] != '-') {
            args.insert(args.end(), {"-B", o.substr(2)});
        } else if (positional && o == "--supervised" && (a + 1 >= argc || a + 1 == input || argv[a + 1][0] == '-')) {
            args.insert(args.end(), {"--supervised", stem + ".pop"});
        } else if (o == "-P") {
            // The flag form has no input name to find FILE.K.P.in by.
            if (!positional)
                return Status::error(StatusCode::usage, "-P: ADMIXTURE's projection reads FILE.K.P.in beside FILE.bed K; "
                                                        "in the flag form give --project FILE.K.P");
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
    if (positional && !out_given) args.insert(args.end(), {"--out", base});
    return Status();
}

}  // namespace tarnix
