#include "svg_png.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "atomic_file.h"
#include "png_renderer.h"

extern char **environ;

namespace tarnix {

namespace {

// Sends all of `data`; false when the renderer is gone (no SIGPIPE: the
// socket is written with MSG_NOSIGNAL).
bool send_all(int fd, const char *data, size_t n)
{
    while (n > 0) {
        const ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

Status render_svg_png(const std::string &svg, double dpi, const std::string &path, std::string *png)
{
    std::string renderer;
    const Status found = find_png_renderer(&renderer);
    if (!found.ok()) return found.with_context(path + ": cannot be rendered: ");
    // librsvg, pango, fontconfig and GLib do not report memory or threads
    // they cannot get: fontconfig dereferences a failed allocation and GLib
    // aborts when a thread cannot start (measured under ulimit -v: SIGSEGV
    // and SIGTRAP). So they live in the renderer's process alone, and
    // whatever ends it becomes a status here. One socket carries the SVG
    // there and the reply back: the renderer reads all of its input before
    // it writes, so neither side can block the other.
    const auto out_of_memory = [&path](const std::string &why) {
        return Status::error(StatusCode::out_of_memory, "out of memory while rendering " + path + " (" + why + ")");
    };
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return out_of_memory(std::string("no socket: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::string dpi_text = std::to_string(dpi);
    char *argv[] = {&renderer[0], &dpi_text[0], nullptr};
    pid_t pid = -1;
    // posix_spawn starts the child without copying this process's pages,
    // which a fit's gigabytes under a memory limit would not allow.
    const int spawned = posix_spawn(&pid, renderer.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return out_of_memory(renderer + " could not be started: " + std::strerror(spawned));
    }
    std::string reply;
    Status read_status;
    try {
        if (send_all(fds[0], svg.data(), svg.size())) {
            shutdown(fds[0], SHUT_WR);
            char buf[1 << 16];
            for (;;) {
                const ssize_t n = read(fds[0], buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                reply.append(buf, static_cast<size_t>(n));
            }
        }
    } catch (const std::bad_alloc &) {
        read_status = out_of_memory("no memory for the rendered picture");
    }
    close(fds[0]);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (!read_status.ok()) return read_status;
    if (WIFSIGNALED(wstatus))
        return out_of_memory(std::string("the renderer ended by signal ") + strsignal(WTERMSIG(wstatus)) +
                             ", which librsvg, pango and fontconfig do when memory or a thread is refused");
    // The renderer's own status for an allocation it could not get; any
    // other end without a reply is reported the same way, since that is
    // what ends it under a memory limit (a sanitizer build turns its crash
    // into an exit status).
    constexpr int kRendererOutOfMemory = 3;
    if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == kRendererOutOfMemory)
        return out_of_memory("the renderer could not get its memory");
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0 || reply.empty())
        return out_of_memory("the renderer " + renderer + " ended with exit status " +
                             std::to_string(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1) + " and " +
                             std::to_string(reply.size()) + " bytes of reply");
    const StatusCode code = static_cast<StatusCode>(static_cast<unsigned char>(reply[0]));
    if (code != StatusCode::ok) return Status::error(code, path + ": " + reply.substr(1));
    *png = reply.substr(1);
    return Status();
}

Status write_svg_png(const std::string &svg, double dpi, const std::string &path)
{
    std::string png;
    TARNIX_RETURN_IF_ERROR(render_svg_png(svg, dpi, path, &png));
    return write_file_atomically(path, png);
}

}  // namespace tarnix
