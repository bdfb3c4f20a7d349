/*
 * Walks PATH itself and hands run_in() a full path, because the execv() there does no search of
 * its own.
 */
#include "external_tools.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

std::string find_tool(const std::string &name)
{
    const char *path = getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry, which shells read as the current directory, is passed over.
        if (dir.empty()) continue;
        const std::string full = dir + "/" + name;
        if (access(full.c_str(), X_OK) == 0) return full;
    }
    return "";
}

RunResult run_tool(const TempDir &dir, const std::string &name, const std::vector<std::string> &args)
{
    const std::string full = find_tool(name);
    if (full.empty()) {
        RunResult r;
        r.status = 127;
        r.err = name + " is not installed (scripts/setup.sh installs it)";
        return r;
    }
    return run_in(dir.path(), full, args);
}
