#include "scratch_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

std::map<std::string, std::string> paths;
std::string dir;

// The scratch files go with the process (libFuzzer ends through exit()).
void remove_scratch()
{
    for (const auto &p : paths) unlink(p.second.c_str());
    rmdir(dir.c_str());
}

std::string scratch_dir()
{
    // /dev/shm keeps the per-input writes off the disk where it exists.
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string templ = std::string(base) + "/tarnix-fuzz-XXXXXX";
    if (mkdtemp(&templ[0]) == nullptr) {
        perror("tarnix fuzz: mkdtemp");
        abort();
    }
    atexit(remove_scratch);
    return templ;
}

} // namespace

const std::string &scratch_file(const char *name, const uint8_t *data, size_t size)
{
    if (dir.empty()) dir = scratch_dir();
    std::string &path = paths[name];
    if (path.empty()) path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(data, 1, size, f) != size || fclose(f) != 0) {
        perror("tarnix fuzz: scratch file");
        abort();
    }
    return path;
}
