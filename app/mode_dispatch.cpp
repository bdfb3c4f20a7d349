#include "mode_dispatch.h"

#include <cstring>
#include <string>

namespace tarnix {

namespace {
bool ends_with(const char *s, const char *tail)
{
    const size_t n = std::strlen(s), t = std::strlen(tail);
    return n > t && std::strcmp(s + n - t, tail) == 0;
}

bool whole_number(const char *s)
{
    if (*s == '\0') return false;
    for (; *s != '\0'; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}
}  // namespace

int admixture_input_position(int argc, char **argv)
{
    for (int a = 1; a + 1 < argc; a++)
        if ((ends_with(argv[a], ".bed") || ends_with(argv[a], ".ped") || ends_with(argv[a], ".geno")) &&
            whole_number(argv[a + 1]))
            return a;
    return 0;
}

CommandForm command_form(int argc, char **argv)
{
    if (argc < 2) return CommandForm::classic;
    // The classic mode owns every call whose first argument is not a flag,
    // unless that argument is a genotype file followed by K.
    if (argv[1][0] != '-') return admixture_input_position(argc, argv) == 1 ? CommandForm::admixture : CommandForm::classic;
    return admixture_input_position(argc, argv) > 0 ? CommandForm::admixture : CommandForm::flags;
}

}  // namespace tarnix
