/*
 * Runs a headless Chromium on a local file and reads back what it drew. Both runners build one
 * shared argument list, add their own output flag and the page's URL, and hand it to the timeout
 * command in the test's directory. A screenshot written this way can then be decoded to RGB
 * pixels.
 */
#include "browser.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

// Tries all three names in one PATH directory before the next, so directory order outranks name
// order; returns an empty string when none is executable.
std::string find_chromium()
{
    const char *path = getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string d;
    while (std::getline(dirs, d, ':'))
        for (const char *name : {"chromium", "chromium-browser", "google-chrome"}) {
            // An empty PATH entry, as in "/a::/b", means the current directory.
            const std::string p = (d.empty() ? "." : d) + "/" + name;
            if (access(p.c_str(), X_OK) == 0) return p;
        }
    return "";
}

// Flags that keep a headless run quiet, offline and independent of any
// profile; a time limit so a hung browser fails the test instead of CI.
static std::vector<std::string> chromium_args(const TempDir &dir)
{
    // The list starts with timeout's own arguments, the seconds and then the command, so it only
    // works when passed to timeout.
    return {"120", find_chromium(), "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
            "--no-first-run", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--hide-scrollbars", "--force-device-scale-factor=1",
            "--user-data-dir=" + dir.file("chromium-profile")};
}

// Test files live in TempDirs, whose paths are absolute and need no quoting.
static std::string file_url(const std::string &path) { return "file://" + path; }

RunResult chromium_screenshot(const TempDir &dir, const std::string &file, int width, int height, const std::string &png)
{
    std::vector<std::string> args = chromium_args(dir);
    args.push_back("--screenshot=" + png);
    args.push_back("--window-size=" + std::to_string(width) + "," + std::to_string(height));
    args.push_back(file_url(file));
    return run_in(dir.path(), "/usr/bin/timeout", args);
}

RunResult chromium_dump_dom(const TempDir &dir, const std::string &file)
{
    std::vector<std::string> args = chromium_args(dir);
    args.push_back("--dump-dom");
    args.push_back(file_url(file));
    return run_in(dir.path(), "/usr/bin/timeout", args);
}

// On failure the image stays in its freshly reset state, since its fields are filled only after
// decoding succeeds.
bool read_png(const std::string &path, Image *img)
{
    *img = Image();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Must be set before the buffer is sized: at 3 bytes a pixel, 10x4 needs 120 bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(image));
    // Transparent pixels are blended onto white, as RGB output has no alpha.
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, buf.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    img->width = static_cast<int>(image.width);
    img->height = static_cast<int>(image.height);
    img->rgb = std::move(buf);
    return true;
}

// Skips the first character, so "#ff8000" gives 0xff8000.
uint32_t parse_hex_colour(const std::string &hex) { return static_cast<uint32_t>(std::strtoul(hex.c_str() + 1, nullptr, 16)); }
