/*
 * Checks how datagrams are built and read: a key datagram is six magic bytes, the command byte and
 * the ping byte, and a name datagram is a different magic and a zero-filled name field. Received
 * datagrams are classified by length alone, and text is every byte but the last two. outgoing_keys
 * numbers its sends with a ping counter that wraps at 256 and keeps a history, indexed by ping, of
 * the last 127 commands.
 */
#include "net/datagrams.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane {
namespace {

using bytes = std::vector<std::uint8_t>;

// Copies the span into a vector so that EXPECT_EQ can compare and print the contents.
bytes to_vector(std::span<const std::uint8_t> span) { return {span.begin(), span.end()}; }

struct key_case {
    std::uint8_t key_command;
    std::uint8_t ping;
    bytes expected;
};

TEST(KeyDatagram, IsMagicThenCommandThenPing) {
    const key_case cases[] = {
        {0x06, 5, {0x72, 0x6F, 0x72, 0x75, 0x64, 0x65, 0x06, 0x05}},
        {0x00, 0, {0x72, 0x6F, 0x72, 0x75, 0x64, 0x65, 0x00, 0x00}},
        {0x1F, 255, {0x72, 0x6F, 0x72, 0x75, 0x64, 0x65, 0x1F, 0xFF}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_vector(make_key_datagram(c.key_command, c.ping)), c.expected)
            << "key " << int(c.key_command) << " ping " << int(c.ping);
}

TEST(NameDatagram, IsMagicThenNameInAZeroFilledField) {
    bytes expected = {0x63, 0x74, 0x6E, 0x61, 0x6D, 0x65, 'Q', 'u', 'o', 'r', 'v', 'a', 'n', 'e'};
    // Six magic bytes and eight name bytes make 14, so padding to 38 leaves a 32-byte name field.
    expected.resize(38, 0);
    EXPECT_EQ(to_vector(make_name_datagram()), expected);
}

TEST(ReceivedDatagram, IsToldApartByLengthAlone) {
    // The boundaries: lengths 0 to 2 are ignored, 3 to 1025 are text, and 1026 is a frame.
    const std::pair<std::size_t, datagram_kind> cases[] = {
        {0, datagram_kind::ignored},  {1, datagram_kind::ignored},
        {2, datagram_kind::ignored},  {3, datagram_kind::text},
        {500, datagram_kind::text},   {1025, datagram_kind::text},
        {1026, datagram_kind::frame},
    };
    for (const auto& [length, kind] : cases)
        EXPECT_EQ(classify_datagram(length), kind) << "length " << length;
}

TEST(TextDatagram, IsEveryByteButTheLastTwo) {
    const bytes three = {'A', 'x', 'y'};
    EXPECT_EQ(text_of(three), "A");

    const bytes with_zero = {'a', 0, 'b', 0, 0};
    EXPECT_EQ(text_of(with_zero), std::string("a\0b", 3));

    // 1025 bytes less the two trailing ones leaves 1023, so byte 1022 is the last byte kept.
    bytes longest(1025, 'z');
    longest[1022] = 'e';
    const std::string_view text = text_of(longest);
    EXPECT_EQ(text.size(), 1023u);
    EXPECT_EQ(text.back(), 'e');

    const bytes two = {'x', 'y'};
    EXPECT_TRUE(text_of(two).empty());
}

TEST(OutgoingKeys, StartsAtPingZeroWithCommandZero) {
    outgoing_keys keys;
    keys.set_key_command(0x12);
    keys.record_sent();
    // reset must undo both the nonzero command and the advanced ping counter.
    keys.reset();
    EXPECT_EQ(to_vector(keys.datagram()), to_vector(make_key_datagram(0, 0)));
    for (std::uint8_t entry : keys.history()) EXPECT_EQ(entry, 0);
}

// Sends more than a lap of the ping counter with a different command each time, and checks
// after every send that the history holds exactly the 127 most recent commands.
TEST(OutgoingKeys, HistoryHoldsTheRecentCommandsAcrossTheWrap) {
    outgoing_keys keys;
    std::vector<std::uint8_t> sent;
    for (int i = 0; i < 600; ++i) {
        const auto command = static_cast<std::uint8_t>(1 + i % 31);
        keys.set_key_command(command);
        ASSERT_EQ(to_vector(keys.datagram()),
                  to_vector(make_key_datagram(command, static_cast<std::uint8_t>(i))));
        keys.record_sent();
        sent.push_back(command);

        const auto p = static_cast<std::uint8_t>(i);
        ASSERT_EQ(keys.ping_counter(), static_cast<std::uint8_t>(p + 1));
        for (int age = 0; age < 256; ++age) {
            // Byte arithmetic wraps, so for p = 3 and age 5 the ping is 254. Entries 127 or more
            // sends old, or older than the first send, must read 0.
            const auto ping = static_cast<std::uint8_t>(p - age);
            const std::uint8_t expected = age < 127 && age <= i ? sent[i - age] : 0;
            ASSERT_EQ(keys.history()[ping], expected) << "after ping " << i << ", age " << age;
        }
    }
}

TEST(OutgoingKeys, PingNumberAfter255IsZero) {
    outgoing_keys keys;
    for (int i = 0; i < 255; ++i) keys.record_sent();
    EXPECT_EQ(keys.ping_counter(), 255);
    keys.record_sent();
    EXPECT_EQ(keys.ping_counter(), 0);
    // Byte 7 follows the six magic bytes and the command byte, so it is the ping number.
    EXPECT_EQ(keys.datagram()[7], 0);
}

}  // namespace
}  // namespace quorvane
