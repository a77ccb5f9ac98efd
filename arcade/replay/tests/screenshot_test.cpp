/*
 * Checks decode_screenshot against PNG files built by hand by png_file, which packs given rows
 * into a minimal PNG so that each colour type, bit depth and interlacing can be fed without a PNG
 * encoder. One table-driven test decodes a 2-by-1 picture in each form. It expects the same 8-bit
 * colours, a brightness equal to the brightest channel, and black outside the picture. A second
 * test expects a runtime_error that names the file when the bytes are no PNG.
 */
#include "arcade/replay/tests/screenshot.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

namespace arcade {
namespace {

// A PNG file written byte by byte, past any PNG library: the header, a palette where given, the
// rows as they stand (each with its filter byte, each interlace pass after the other) in one
// compressed data chunk, and the end.
std::vector<std::uint8_t> png_file(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                                   std::uint8_t colour_type, std::uint8_t interlace,
                                   const std::vector<std::uint8_t>& rows, const std::vector<std::uint8_t>& palette) {
    // The eight-byte PNG signature, which every reader checks first.
    std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto put32 = [](std::vector<std::uint8_t>& to, std::uint32_t value) {
        // Big-endian, as PNG stores every integer: 0x0102 comes out as 00 00 01 02.
        for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        put32(file, static_cast<std::uint32_t>(data.size()));
        std::vector<std::uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        file.insert(file.end(), typed.begin(), typed.end());
        // The CRC covers the type and the data but not the length, so the two are joined in
        // `typed` before crc32.
        put32(file, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
    };
    std::vector<std::uint8_t> header;
    put32(header, width);
    put32(header, height);
    // Compression and filter method 0 are the only ones PNG defines; interlace is 0 (none) or 1
    // (Adam7).
    header.insert(header.end(), {depth, colour_type, 0, 0, interlace});
    chunk("IHDR", header);
    if (!palette.empty()) chunk("PLTE", palette);
    // compressBound gives the worst-case output size, so compress cannot run out of room; the
    // vector is then cut to the size actually written.
    std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(rows.size())));
    uLongf packed_size = static_cast<uLongf>(packed.size());
    if (compress(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size())) != Z_OK)
        throw std::runtime_error("cannot compress the rows");
    packed.resize(packed_size);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return file;
}

// Two pixels side by side in each kind of file a browser may write; both come out as the same
// 8-bit colours.
TEST(Screenshot, ReadsEveryDepthAndColourTypeAsEightBitColour) {
    struct file_case {
        std::string name;
        std::uint8_t depth, colour_type, interlace;
        std::vector<std::uint8_t> rows, palette;
        std::array<int, 3> left, right;
    };
    // Each row begins with filter byte 0 (none). 16-bit samples are big-endian pairs such as
    // 10,10, and the 8-bit colour keeps 10. In 1-bit grey, 0b0100'0000 gives the left pixel bit 0
    // (black) and the right pixel bit 1 (white). The palette row picks entry 1 and then entry 0,
    // so its expected colours appear swapped.
    const std::vector<file_case> cases = {
        {"RGB", 8, 2, 0, {0, 10, 20, 30, 200, 150, 100}, {}, {10, 20, 30}, {200, 150, 100}},
        {"RGBA", 8, 6, 0, {0, 10, 20, 30, 255, 200, 150, 100, 255}, {}, {10, 20, 30}, {200, 150, 100}},
        // Pass 1 holds the left pixel, pass 6 the right one.
        {"interlaced RGB", 8, 2, 1, {0, 10, 20, 30, 0, 200, 150, 100}, {}, {10, 20, 30}, {200, 150, 100}},
        {"16-bit RGB", 16, 2, 0, {0, 10, 10, 20, 20, 30, 30, 200, 200, 150, 150, 100, 100}, {}, {10, 20, 30}, {200, 150, 100}},
        {"grey", 8, 0, 0, {0, 40, 200}, {}, {40, 40, 40}, {200, 200, 200}},
        {"grey and alpha", 8, 4, 0, {0, 40, 255, 200, 255}, {}, {40, 40, 40}, {200, 200, 200}},
        {"1-bit grey", 1, 0, 0, {0, 0b0100'0000}, {}, {0, 0, 0}, {255, 255, 255}},
        {"palette", 8, 3, 0, {0, 1, 0}, {10, 20, 30, 200, 150, 100}, {200, 150, 100}, {10, 20, 30}},
    };
    for (const file_case& c : cases) {
        const screenshot picture =
            decode_screenshot(png_file(2, 1, c.depth, c.colour_type, c.interlace, c.rows, c.palette), c.name);
        ASSERT_EQ(picture.width, 2) << c.name;
        ASSERT_EQ(picture.height, 1) << c.name;
        EXPECT_EQ(picture.colour(0, 0), c.left) << c.name;
        EXPECT_EQ(picture.colour(1, 0), c.right) << c.name;
        // With the right pixel at (200, 150, 100), the brightness must be 200.
        EXPECT_EQ(picture.brightness(1, 0), std::max({c.right[0], c.right[1], c.right[2]})) << c.name;
        // x = 2 is one past the width; the expectation is black rather than a throw.
        EXPECT_EQ(picture.colour(2, 0), (std::array<int, 3>{0, 0, 0})) << c.name << ": outside";
    }
}

TEST(Screenshot, SaysWhichFileIsNoPng) {
    const std::vector<std::uint8_t> text{'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'};
    EXPECT_THROW(decode_screenshot(text, "page.png"), std::runtime_error);
    // The call is repeated so that the message can be read; EXPECT_THROW alone checks only the
    // type.
    try {
        decode_screenshot(text, "page.png");
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("page.png"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace arcade
