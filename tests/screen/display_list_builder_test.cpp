/*
 * Checks the helper that builds vector RAM for the decoder tests. Each word lands low byte first,
 * a datagram is the RAM followed by two given bytes, and writes past the end or values out of
 * range throw.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "support/display_list.hpp"

namespace quorvane::testing {
namespace {

TEST(display_list_builder, writes_words_low_byte_first) {
    const auto ram = display_list()
                          .position(564, 282, 7)    // 0xA11A 0x7234
                          .vector(-6, 10, 6, 12)    // 0x600A 0xC406
                          .call(address::rock[0])   // 0xC8F3
                          .short_vector(5)          // 0xF050
                          .jump(0xE201)
                          .halt()
                          .bytes();
    // The commented words with their bytes swapped, followed by the jump 0xE201 and the halt
    // 0xB000.
    const std::array<std::uint8_t, 16> expected{0x1A, 0xA1, 0x34, 0x72, 0x0A, 0x60, 0x06, 0xC4,
                                                0xF3, 0xC8, 0x50, 0xF0, 0x01, 0xE2, 0x00, 0xB0};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ram[i], expected[i]) << "byte " << i;
    }
    for (std::size_t i = expected.size(); i < ram.size(); ++i) {
        ASSERT_EQ(ram[i], 0) << "byte " << i;
    }
}

TEST(display_list_builder, makes_a_frame_datagram) {
    display_list list;
    list.at(1022).word(0xBEEF);
    const auto datagram = list.datagram(200, 17);
    // 1024 RAM bytes, then the two arguments at 1024 and 1025.
    ASSERT_EQ(datagram.size(), 1026u);
    EXPECT_EQ(datagram[0], 0);
    EXPECT_EQ(datagram[1022], 0xEF);
    EXPECT_EQ(datagram[1023], 0xBE);
    EXPECT_EQ(datagram[1024], 200);
    EXPECT_EQ(datagram[1025], 17);
}

TEST(display_list_builder, refuses_what_does_not_fit) {
    display_list list;
    // From byte 1020 only two words are left: the position takes both and the halt finds no room.
    list.at(1020);
    EXPECT_THROW(list.position(1, 2).halt(), std::length_error);
    EXPECT_THROW(display_list().vector(1024, 0, 0, 1), std::out_of_range);
    EXPECT_THROW(display_list().at(3), std::out_of_range);
}

}  // namespace
}  // namespace quorvane::testing
