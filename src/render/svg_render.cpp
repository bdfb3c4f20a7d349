/*
 * Parses an SVG held in memory, draws it with librsvg on a white cairo image and encodes the
 * pixels with libpng. render_svg_to_png() owns the handle, surface and context, and passes the
 * finished surface to encode_png(), whose bytes reach the caller's string through append_png(). A
 * parse or drawing failure returns before the encoder runs, so the string is then left as it came.
 */
#include "svg_render.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <png.h>

namespace tarnix {

namespace {

// libpng calls this with each piece of output; the io pointer is the string that encode_png()
// registered.
void append_png(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), length);
}

// The PNG of a cairo RGB24 surface, in memory.
bool encode_png(cairo_surface_t *surface, double dpi, std::string *out)
{
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    // Bytes from one row's start to the next, chosen by cairo, so rows are located by it and not
    // by w * 4.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(static_cast<size_t>(w) * 3);
    // libpng reports errors by a longjmp back to here; `row` is still in
    // scope then and is freed on the return.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        // Also reached when `info` is null, which libpng accepts here.
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, append_png, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // pHYs counts whole pixels per metre and an inch is 0.0254 m: 300 dpi gives 11811.02, stored
    // as 11811.
    const png_uint_32 per_metre = static_cast<png_uint_32>(std::lround(dpi / 0.0254));
    png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
    // Writes the chunks that precede the pixels, so the size and density must be set by now.
    png_write_info(png, info);
    for (int y = 0; y < h; y++) {
        // RGB24 keeps each pixel as a native-endian 32-bit 0x00RRGGBB.
        const uint32_t *px = reinterpret_cast<const uint32_t *>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
        for (int x = 0; x < w; x++) {
            // The casts keep the low byte: 0x00336699 gives 0x33, 0x66, 0x99.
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

}  // namespace

Status render_svg_to_png(const std::string &svg, double dpi, std::string *png)
{
    GError *error = nullptr;
    std::unique_ptr<RsvgHandle, void (*)(void *)> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8 *>(svg.data()), svg.size(), &error), g_object_unref);
    if (!handle) {
        // Copied because g_error_free() frees the message.
        const std::string why = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) g_error_free(error);
        return Status::error(StatusCode::internal, "the plot's SVG cannot be rendered: " + why);
    }
    double w = 0, h = 0;
    // Written as !(w > 0) so that a NaN is refused too.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &w, &h) || !(w > 0) || !(h > 0))
        return Status::error(StatusCode::internal, "the plot's SVG has no size in pixels");
    const double scale = dpi / 96.0;
    // Rounded up so that no edge is cut: 801 CSS pixels at 300 dpi are 2503.125, hence 2504.
    const int pw = static_cast<int>(std::ceil(w * scale)), ph = static_cast<int>(std::ceil(h * scale));
    // On failure cairo returns an object in an error state, not null; the context made on it
    // inherits the error, which the checks after drawing report.
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t *)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph), cairo_surface_destroy);
    std::unique_ptr<cairo_t, void (*)(cairo_t *)> cr(cairo_create(surface.get()), cairo_destroy);
    // A new RGB24 surface is black, and areas the SVG leaves unpainted would stay so.
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    // librsvg fits the document to this viewport, so the context itself needs no scaling.
    const RsvgRectangle viewport{0, 0, static_cast<double>(pw), static_cast<double>(ph)};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
        const std::string why = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) g_error_free(error);
        return Status::error(StatusCode::internal, "rendering the plot failed: " + why);
    }
    // Pending drawing must reach memory before encode_png() reads the pixels directly.
    cairo_surface_flush(surface.get());
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        return Status::error(StatusCode::internal,
                             std::string("rendering the plot failed: ") + cairo_status_to_string(cairo_status(cr.get())));
    // After a failure here *png may hold part of a PNG; use it only on success.
    if (!encode_png(surface.get(), dpi, png)) return Status::error(StatusCode::internal, "the PNG could not be encoded");
    return Status();
}

}  // namespace tarnix
