#include "mode_dispatch.h"

#include <sys/stat.h>

#include "input_formats.h"

namespace tarnix {

namespace {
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
}  // namespace

int admixture_input_position(int argc, char **argv)
{
    for (int a = 1; a + 1 < argc; a++) {
        const std::string s = argv[a];
        if (whole_number(argv[a + 1]) && (genotype_file_name(s) || prefix_format(s) != nullptr)) return a;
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

CommandForm command_form(int argc, char **argv)
{
    if (argc < 2) return CommandForm::classic;
    const int input = admixture_input_position(argc, argv);
    // The classic mode owns every call whose first argument is not a flag,
    // unless that argument is a genotype input followed by K.
    if (argv[1][0] != '-' && input != 1) return CommandForm::classic;
    return input == 0 ? CommandForm::flags : CommandForm::admixture;
}

}  // namespace tarnix
