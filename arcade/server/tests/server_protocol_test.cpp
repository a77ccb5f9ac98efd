/*
 * Checks the server's datagram rules without any socket: classify_datagram accepts a datagram only
 * at the exact length that goes with its case-sensitive six-byte magic; read_key_datagram and
 * read_player_name then take the fields out of a classified datagram; printable_name makes a name
 * fit for a log. write_game_over fills a fixed buffer and returns the length to send. key_latch
 * holds a received command back until the next latch() call, so a command arriving between ticks
 * acts only on the tick after.
 */
#include "arcade/server/server_protocol.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace arcade {
namespace {

// Builds a datagram of exactly `size` bytes: the text is cut to fit or followed by zeros, so the
// magic and the length can be varied apart.
std::vector<std::uint8_t> bytes_of(const std::string& text, std::size_t size) {
    std::vector<std::uint8_t> bytes(size, 0);
    std::copy_n(text.begin(), std::min(text.size(), size), bytes.begin());
    return bytes;
}

TEST(classify_datagram, by_length_and_magic) {
    struct case_ {
        std::string magic;
        std::size_t size;
        datagram_kind kind;
    };
    // A key datagram is 8 bytes and a name datagram 38; any other length, even one off, or the
    // other kind's length, is malformed, and so is a near-miss or differently-cased magic.
    const case_ cases[] = {
        {"rorude", 8, datagram_kind::key},
        {"ctname", 38, datagram_kind::name},
        {"rorude", 7, datagram_kind::malformed},   // one short
        {"rorude", 9, datagram_kind::malformed},   // one long
        {"rorude", 38, datagram_kind::malformed},  // key magic at the name's length
        {"ctname", 8, datagram_kind::malformed},   // name magic at the key's length
        {"roruda", 8, datagram_kind::malformed},
        {"CTNAME", 38, datagram_kind::malformed},
        {"", 0, datagram_kind::malformed},
        {"rorude", 1500, datagram_kind::malformed},
        {"ror", 3, datagram_kind::malformed},
    };
    for (const case_& c : cases)
        EXPECT_EQ(classify_datagram(bytes_of(c.magic, c.size)), c.kind)
            << c.magic << " of " << c.size << " bytes";
}

TEST(classify_datagram, reads_command_ping_and_name) {
    // Six magic bytes, then the command 0x06 and the ping 0x05, which come back in that order as
    // the key_datagram's fields.
    const std::vector<std::uint8_t> key{0x72, 0x6F, 0x72, 0x75, 0x64, 0x65, 0x06, 0x05};
    ASSERT_EQ(classify_datagram(key), datagram_kind::key);
    EXPECT_EQ(read_key_datagram(key), (key_datagram{0x06, 0x05}));

    // The name starts at offset 6, right after the magic, and the rest of the 38 bytes are zero.
    std::vector<std::uint8_t> name = bytes_of("ctnameQuorvane", name_datagram_size);
    const player_name read = read_player_name(name);
    EXPECT_EQ(printable_name(read), "Quorvane");
    // Offset 8 is the 'o' of the name (6 is 'Q', 7 is 'u'), so it shows as '?'.
    name[8] = 0x1B;  // an escape byte must not reach a terminal
    // The 'x' in the last byte lies past the first zero after the name, so it does not appear.
    name[name_datagram_size - 1] = 'x';
    EXPECT_EQ(printable_name(read_player_name(name)), "Qu?rvane");
}

TEST(printable_name, full_field_without_zero) {
    player_name name;
    name.fill('a');
    // With no zero in the field, all 32 bytes are read; the 0xFF at the end is not printable and
    // becomes '?'.
    name[31] = 0xFF;
    EXPECT_EQ(printable_name(name), std::string(31, 'a') + "?");
}

TEST(write_game_over, text_then_two_zero_bytes) {
    struct case_ {
        std::int32_t score;
        std::string text;
    };
    // Written as -2147483647 - 1 because 2147483648 alone does not fit in an int.
    const case_ cases[] = {{0, "Game over, score 0"},
                           {12340, "Game over, score 12340"},
                           {2147483647, "Game over, score 2147483647"},
                           {-2147483647 - 1, "Game over, score -2147483648"}};
    for (const case_& c : cases) {
        std::array<std::uint8_t, text_datagram_room> datagram;
        // Filling with 0xAA makes sure the two trailing zeros were written, not left over.
        datagram.fill(0xAA);
        const std::size_t length = write_game_over(datagram, c.score);
        ASSERT_EQ(length, c.text.size() + 2);
        EXPECT_EQ(std::string(datagram.begin(), datagram.begin() + static_cast<long>(c.text.size())), c.text);
        EXPECT_EQ(datagram[length - 2], 0);
        EXPECT_EQ(datagram[length - 1], 0);
    }
}

TEST(key_latch, a_command_acts_one_tick_after_it_is_latched) {
    key_latch latch;
    // Before anything arrives: neutral buttons, echo 0, nothing fresh.
    EXPECT_EQ(latch.buttons(), 0);
    // With nothing received, latch() reports nothing fresh.
    EXPECT_FALSE(latch.latch());

    latch.receive({0x10, 7});
    EXPECT_EQ(latch.buttons(), 0) << "a datagram does not act before the next latch";
    EXPECT_TRUE(latch.latch());
    EXPECT_EQ(latch.ping_echo(), 7);
    EXPECT_EQ(latch.buttons(), 0x10);

    // Two datagrams between ticks: the newer wins; the older is never echoed.
    latch.receive({0x02, 8});
    // The second receive replaces the first before any latch, so ping 8 is never echoed.
    latch.receive({0x04, 9});
    EXPECT_EQ(latch.buttons(), 0x10);
    EXPECT_TRUE(latch.latch());
    EXPECT_EQ(latch.ping_echo(), 9);
    EXPECT_EQ(latch.buttons(), 0x04);

    // A tick with nothing new keeps the latch and says so.
    EXPECT_FALSE(latch.latch());
    EXPECT_EQ(latch.ping_echo(), 9);
    EXPECT_EQ(latch.buttons(), 0x04);
}

}  // namespace
}  // namespace arcade
