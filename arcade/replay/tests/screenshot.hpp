#pragma once

// A browser's screenshot, read through libpng: any bit depth and colour type (grey, palette,
// RGB, with or without alpha, 16-bit, interlaced) comes out as 8-bit RGBA. A 16-bit file
// without gamma information is taken as sRGB, as a screenshot is.

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace arcade {

struct screenshot {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows top down

    // The pixel's red, green and blue, black outside the image. Alpha is left out: a page's
    // screenshot is opaque.
    std::array<int, 3> colour(std::int32_t x, std::int32_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0};
        const std::size_t at = 4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
        return {rgba[at], rgba[at + 1], rgba[at + 2]};
    }
    // The brightest of the three, 0 outside the image.
    int brightness(std::int32_t x, std::int32_t y) const {
        const std::array<int, 3> c = colour(x, y);
        return std::max({c[0], c[1], c[2]});
    }
};

// The PNG file's bytes as a screenshot; throws std::runtime_error, naming `name`, where they
// are no PNG libpng can read.
inline screenshot decode_screenshot(std::span<const std::uint8_t> bytes, const std::string& name) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0)
        throw std::runtime_error(name + ": " + png.message);
    // After the begin, which sets the flags from the file; the finish reads this one.
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    png.format = PNG_FORMAT_RGBA;
    screenshot picture;
    picture.width = static_cast<std::int32_t>(png.width);
    picture.height = static_cast<std::int32_t>(png.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, picture.rgba.data(), 0, nullptr) == 0)
        throw std::runtime_error(name + ": " + png.message);
    return picture;
}

inline screenshot read_screenshot(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + path);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return decode_screenshot(bytes, path);
}

}  // namespace arcade
