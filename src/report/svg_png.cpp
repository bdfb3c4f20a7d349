#include "svg_png.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <png.h>

#include "atomic_file.h"

namespace tarnix {

namespace {

void append_png(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), length);
}

// The PNG of a cairo RGB24 surface, in memory.
bool encode_png(cairo_surface_t *surface, double dpi, std::string *out)
{
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(static_cast<size_t>(w) * 3);
    // libpng reports errors by a longjmp back to here; `row` is still in
    // scope then and is freed on the return.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, append_png, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const png_uint_32 per_metre = static_cast<png_uint_32>(std::lround(dpi / 0.0254));
    png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (int y = 0; y < h; y++) {
        // RGB24 keeps each pixel as a native-endian 32-bit 0x00RRGGBB.
        const uint32_t *px = reinterpret_cast<const uint32_t *>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
        for (int x = 0; x < w; x++) {
            row[static_cast<size_t>(x) * 3] = static_cast<png_byte>(px[x] >> 16);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(px[x] >> 8);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(px[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The child's exit status when an allocation failed inside it.
constexpr int kChildOutOfMemory = 3;

// The PNG of `svg` in *png; errors name `path`.
Status render_here(const std::string &svg, double dpi, const std::string &path, std::string *png)
{
    GError *error = nullptr;
    std::unique_ptr<RsvgHandle, void (*)(void *)> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8 *>(svg.data()), svg.size(), &error), g_object_unref);
    if (!handle) {
        const std::string why = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) g_error_free(error);
        return Status::error(StatusCode::internal, path + ": the plot's SVG cannot be rendered: " + why);
    }
    double w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &w, &h) || !(w > 0) || !(h > 0))
        return Status::error(StatusCode::internal, path + ": the plot's SVG has no size in pixels");
    const double scale = dpi / 96.0;
    const int pw = static_cast<int>(std::ceil(w * scale)), ph = static_cast<int>(std::ceil(h * scale));
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t *)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph), cairo_surface_destroy);
    std::unique_ptr<cairo_t, void (*)(cairo_t *)> cr(cairo_create(surface.get()), cairo_destroy);
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    const RsvgRectangle viewport{0, 0, static_cast<double>(pw), static_cast<double>(ph)};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
        const std::string why = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) g_error_free(error);
        return Status::error(StatusCode::internal, path + ": rendering the plot failed: " + why);
    }
    cairo_surface_flush(surface.get());
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        return Status::error(StatusCode::internal, path + ": rendering the plot failed: " +
                                                       cairo_status_to_string(cairo_status(cr.get())));
    if (!encode_png(surface.get(), dpi, png))
        return Status::error(StatusCode::internal, path + ": the PNG could not be encoded");
    return Status();
}

// Writes all of `data` to `fd`; false when the pipe is gone.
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

}  // namespace

Status render_svg_png(const std::string &svg, double dpi, const std::string &path, std::string *png)
{
    // librsvg, pango, fontconfig and GLib do not report memory or threads
    // they cannot get: fontconfig dereferences a failed allocation and GLib
    // aborts when a thread cannot start (measured under ulimit -v: SIGSEGV
    // and SIGTRAP). So the rendering runs in a child process, and whatever
    // ends it becomes a status here. The child only renders and sends the
    // bytes back; it leaves by _exit, running no handler of the parent's.
    const auto out_of_memory = [&path](const std::string &why) {
        return Status::error(StatusCode::out_of_memory, "out of memory while rendering " + path + " (" + why + ")");
    };
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return out_of_memory(std::string("no pipe: ") + std::strerror(errno));
    const pid_t pid = fork();
    if (pid < 0) {
        const int err = errno;
        close(fds[0]);
        close(fds[1]);
        return out_of_memory(std::string("no process to render in: ") + std::strerror(err));
    }
    if (pid == 0) {
        close(fds[0]);
        // Test hook: the renderer's crash under a memory limit, on demand.
        const char *hook = std::getenv("TARNIX_TEST_RENDERER_SIGNAL");
        if (hook != nullptr && std::atoi(hook) > 0) raise(std::atoi(hook));
        std::string png;
        Status st;
        try {
            st = render_here(svg, dpi, path, &png);
        } catch (const std::bad_alloc &) {
            _exit(kChildOutOfMemory);
        }
        // One byte for the outcome, then the PNG or the message.
        const char code = static_cast<char>(st.code());
        const std::string &payload = st.ok() ? png : st.message();
        const bool sent = write_all(fds[1], &code, 1) && write_all(fds[1], payload.data(), payload.size());
        _exit(sent ? 0 : kChildOutOfMemory);
    }
    close(fds[1]);
    std::string reply;
    Status read_status;
    try {
        char buf[1 << 16];
        for (;;) {
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            reply.append(buf, static_cast<size_t>(n));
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
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0 || reply.empty())
        return out_of_memory("the renderer could not get its memory");
    const StatusCode code = static_cast<StatusCode>(static_cast<unsigned char>(reply[0]));
    if (code != StatusCode::ok) return Status::error(code, reply.substr(1));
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
