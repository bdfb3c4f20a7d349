#include "mode_dispatch.h"

#include <cstring>

namespace tarnix {

namespace {
bool ends_with(const std::string &s, const char *tail)
{
    const size_t n = std::strlen(tail);
    return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

bool whole_number(const char *s)
{
    if (*s == '\0') return false;
    for (; *s != '\0'; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}
}  // namespace

CommandForm command_form(int argc, char **argv)
{
    if (argc > 1 && argv[1][0] == '-') return CommandForm::flags;
    if (argc > 2) {
        const std::string first = argv[1];
        if ((ends_with(first, ".bed") || ends_with(first, ".ped")) && whole_number(argv[2]))
            return CommandForm::admixture_order;
    }
    return CommandForm::classic;
}

std::vector<std::string> flags_for_admixture_order(int argc, char **argv)
{
    const std::string file = argv[1];
    const std::string prefix = file.substr(0, file.size() - 4);
    std::vector<std::string> args = {argv[0], ends_with(file, ".bed") ? "--bfile" : "--ped", prefix, "--K", argv[2]};
    for (int a = 3; a < argc; a++) args.push_back(argv[a]);
    return args;
}

}  // namespace tarnix
