/*
 * Writes fuzz input to files whose paths stay fixed for the whole process. The first write creates
 * the directory and registers its removal at exit; later writes find the path by name and replace
 * the contents.
 */
#include "scratch_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    // Registered after paths and dir are constructed, so at exit it runs before their destructors.
    atexit(remove_scratch);
    return templ;
}

} // namespace

const std::string &scratch_file(const char *name, const uint8_t *data, size_t size)
{
    if (dir.empty()) dir = scratch_dir();
    std::string &path = paths[name];
    if (path.empty()) path = dir + "/" + name;
    // Mode wb truncates, so a shorter input leaves no tail of the previous one.
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(data, 1, size, f) != size || fclose(f) != 0) {
        perror("tarnix fuzz: scratch file");
        abort();
    }
    return path;
}

std::string scratch_file_set(const uint8_t *data, size_t size, const char *const names[3])
{
    const uint8_t *end = data + size;
    const uint8_t *z1 = static_cast<const uint8_t *>(memchr(data, 0, size));
    if (z1 == nullptr) return "";
    const uint8_t *z2 = static_cast<const uint8_t *>(memchr(z1 + 1, 0, static_cast<size_t>(end - z1 - 1)));
    if (z2 == nullptr) return "";
    // Only the first two zero bytes split the input; the third part may hold more.
    const uint8_t *from[3] = {data, z1 + 1, z2 + 1}, *to[3] = {z1, z2, end};
    std::string path;
    for (int f = 0; f < 3; f++)
        path = scratch_file((std::string("in.") + names[f]).c_str(), from[f], static_cast<size_t>(to[f] - from[f]));
    // Here path is the third file's: with "bed", "in.bed" loses 3 + 1 characters and leaves "in".
    return path.substr(0, path.size() - strlen(names[2]) - 1);
}
