#include "mode_dispatch.h"

#include <cstring>

#include <sys/stat.h>

#include "input_formats.h"

namespace tarnix {

namespace {
bool ends_with(const std::string &s, const char *tail)
{
    const size_t t = std::strlen(tail);
    return s.size() > t && s.compare(s.size() - t, t, tail) == 0;
}

bool whole_number(const char *s)
{
    if (*s == '\0') return false;
    for (; *s != '\0'; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}

bool is_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Names that say what the file holds, whether or not it exists: the
// reader then names a missing file, as for the flag form.
bool genotype_file_name(const std::string &s) { return input_format_by_ending(s) != nullptr; }

// A prefix is only known by its files, so a parameter file called
// "run" (without run.bed beside it) stays the classic mode's.
const InputFormatRow *prefix_format(const std::string &s)
{
    if (s.empty() || s[0] == '-') return nullptr;
    for (const InputFormatRow &row : input_formats())
        if (row.positional_prefix && is_file(row.genotype_file(s))) return &row;
    return nullptr;
}
bool plink2_input(const std::string &s)
{
    return ends_with(s, ".pgen") || (!s.empty() && s[0] != '-' && is_file(s + ".pgen") && !is_file(s + ".bed"));
}
}  // namespace

int admixture_input_position(int argc, char **argv)
{
    for (int a = 1; a + 1 < argc; a++) {
        const std::string s = argv[a];
        if (whole_number(argv[a + 1]) && (genotype_file_name(s) || plink2_input(s) || prefix_format(s) != nullptr)) return a;
    }
    return 0;
}

void admixture_input_flag(const std::string &arg, std::string *flag, std::string *value)
{
    size_t ending = 0;
    const InputFormatRow *row = input_format_by_ending(arg, &ending);
    if (row != nullptr) {
        *flag = row->flag;
        *value = row->strip_ending ? arg.substr(0, arg.size() - ending) : arg;
        return;
    }
    row = prefix_format(arg);
    *flag = row != nullptr ? row->flag : "--bfile";
    *value = arg;
}

std::string pfile_pointer(const std::string &arg)
{
    const std::string prefix = ends_with(arg, ".pgen") ? arg.substr(0, arg.size() - 5) : arg;
    return prefix + ".pgen: PLINK 2 files are not read yet; make a PLINK 1 fileset with 'plink2 --pfile " + prefix +
           " --make-bed --out " + prefix + "' and give " + prefix + ".bed";
}

CommandForm command_form(int argc, char **argv)
{
    if (argc < 2) return CommandForm::classic;
    const int input = admixture_input_position(argc, argv);
    // The classic mode owns every call whose first argument is not a flag,
    // unless that argument is a genotype input followed by K.
    if (argv[1][0] != '-' && input != 1) return CommandForm::classic;
    if (input == 0) return CommandForm::flags;
    return plink2_input(argv[input]) ? CommandForm::pfile : CommandForm::admixture;
}

}  // namespace tarnix
