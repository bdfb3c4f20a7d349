// Looking at the report as a user does: headless Chromium renders a page to
// a PNG or dumps its DOM after parsing, and a PNG is read back as pixels.
#ifndef TARNIX_TEST_BROWSER_H
#define TARNIX_TEST_BROWSER_H

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"

// The Chromium executable found on PATH ("" when there is none).
std::string find_chromium();

// Renders `file` (a local path) in a window of width x height CSS pixels at
// scale 1 and writes the screenshot to `png`. Uses a fresh profile in `dir`.
RunResult chromium_screenshot(const TempDir &dir, const std::string &file, int width, int height, const std::string &png);

// The DOM of `file` after parsing (and after any script, if one could run),
// as Chromium serialises it.
RunResult chromium_dump_dom(const TempDir &dir, const std::string &file);

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // row-major, 3 bytes a pixel
    // Packs pixel (x, y) as 0xRRGGBB.
    uint32_t at(int x, int y) const
    {
        const uint8_t *p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
        return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
};

// Reads a PNG (any colour type and depth, flattened onto white). Returns
// false and leaves `img` empty when the file is missing or not a PNG.
bool read_png(const std::string &path, Image *img);

// 0xRRGGBB from "#rrggbb".
uint32_t parse_hex_colour(const std::string &hex);

#endif
