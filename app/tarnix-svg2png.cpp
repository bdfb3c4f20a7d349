// The renderer the report starts for each PNG (src/report/svg_png.cpp):
//   tarnix-svg2png DPI  < plot.svg
// It reads the whole SVG from standard input and answers on standard output
// with one byte, the StatusCode, followed by the PNG (code 0) or the error
// message. librsvg, pango, fontconfig and GLib live in this process alone:
// they crash rather than report memory or a thread they cannot get, and
// here such a crash ends only the renderer, which the report turns into a
// message. Installed in libexec/tarnix/, not on PATH; not meant to be run
// by hand.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "svg_render.h"

namespace {

// The exit status when an allocation failed or the reply could not be sent.
constexpr int kOutOfMemory = 3;

bool read_all(int fd, std::string *out)
{
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out->append(buf, static_cast<size_t>(n));
    }
}

bool write_all(int fd, const char *data, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Leaves at once: the libraries' caches (fontconfig's font set, GLib's
// types) are the system's to free, and no exit handler is to run.
[[noreturn]] void leave(int status) { _exit(status); }

}  // namespace

int main(int argc, char **argv)
{
    char *end = nullptr;
    const double dpi = argc == 2 ? std::strtod(argv[1], &end) : 0;
    if (argc != 2 || end == argv[1] || *end != '\0' || !(dpi > 0) || dpi > 10000) {
        std::fprintf(stderr, "tarnix-svg2png: usage: tarnix-svg2png DPI < plot.svg > reply (started by tarnix)\n");
        return 2;
    }
    // Test hook: the renderer's crash under a memory limit, on demand.
    const char *hook = std::getenv("TARNIX_TEST_RENDERER_SIGNAL");
    if (hook != nullptr && std::atoi(hook) > 0) raise(std::atoi(hook));
    try {
        std::string svg, png;
        if (!read_all(STDIN_FILENO, &svg)) leave(kOutOfMemory);
        const tarnix::Status st = tarnix::render_svg_to_png(svg, dpi, &png);
        const char code = static_cast<char>(st.code());
        const std::string &payload = st.ok() ? png : st.message();
        leave(write_all(STDOUT_FILENO, &code, 1) && write_all(STDOUT_FILENO, payload.data(), payload.size())
                  ? 0
                  : kOutOfMemory);
    } catch (const std::bad_alloc &) {
        leave(kOutOfMemory);
    }
}
