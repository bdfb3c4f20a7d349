#include "png_renderer.h"

#include <limits.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tarnix {

namespace {

// The renderer's path below a prefix: the build tree's top and an
// installation's prefix (the top-level CMakeLists.txt installs it there)
// both hold it there.
constexpr char kPngRendererBelowPrefix[] = "libexec/tarnix/tarnix-svg2png";

// Folders above the code's own that may be the prefix: bin/ is one,
// lib/python3/dist-packages/tarnix/ four.
constexpr int kMostLevelsUp = 4;

struct ObjectSearch {
    uintptr_t address;
    std::string name;  // "" for the main program
    bool found = false;
};

int find_object(struct dl_phdr_info *info, size_t, void *data)
{
    ObjectSearch *s = static_cast<ObjectSearch *>(data);
    for (int p = 0; p < info->dlpi_phnum; p++) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[p];
        if (ph.p_type != PT_LOAD) continue;
        const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        if (s->address >= begin && s->address < begin + ph.p_memsz) {
            s->name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            s->found = true;
            return 1;
        }
    }
    return 0;
}

// The file this code was loaded from, links resolved: a shared object by
// the loader's record of it, the main program by /proc/self/exe (whose
// name the loader does not keep).
std::string own_file()
{
    ObjectSearch s{reinterpret_cast<uintptr_t>(&own_file), std::string()};
    dl_iterate_phdr(find_object, &s);
    const std::string file = s.found && !s.name.empty() ? s.name : "/proc/self/exe";
    char resolved[PATH_MAX];
    return realpath(file.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool executable_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

Status find_png_renderer(std::string *path)
{
    const std::string self = own_file();
    if (self.empty())
        return Status::error(StatusCode::io_error, "the PNG renderer cannot be looked for: the program's own file is "
                                                   "unknown");
    std::string dir = self.substr(0, self.rfind('/'));
    for (int up = 0; up <= kMostLevelsUp; up++) {
        const std::string candidate = dir + "/" + kPngRendererBelowPrefix;
        if (executable_file(candidate)) {
            *path = candidate;
            return Status();
        }
        if (dir.empty()) break;
        dir = dir.substr(0, dir.rfind('/'));
    }
    return Status::error(StatusCode::io_error,
                         std::string("the PNG renderer is not installed (no ") + kPngRendererBelowPrefix + " in " +
                             self.substr(0, self.rfind('/')) + " or up to " + std::to_string(kMostLevelsUp) +
                             " folders above it; a build with -DTARNIX_PNG=OFF makes none)");
}

}  // namespace tarnix
