/*
 * Reads and writes the server's datagrams. Incoming bytes are sorted into key, name or malformed
 * by exact length and leading magic. Only a sorted datagram's fixed fields are then read, starting
 * at offset 6, just past the six-byte magic. The game-over text is built into a fixed-size buffer.
 */
#include "arcade/server/server_protocol.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace arcade {

namespace {

constexpr std::string_view key_magic = "rorude";
constexpr std::string_view name_magic = "ctname";
constexpr std::string_view game_over_text = "Game over, score ";

// The length test comes first, so std::equal never reads past the end of a datagram shorter than
// the magic.
bool starts_with_magic(std::span<const std::uint8_t> datagram, std::string_view magic) {
    return datagram.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), datagram.begin(),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

}  // namespace

// Length decides before magic, so a 38-byte datagram that starts with the key magic is malformed,
// not a name.
datagram_kind classify_datagram(std::span<const std::uint8_t> datagram) {
    if (datagram.size() == key_datagram_size && starts_with_magic(datagram, key_magic))
        return datagram_kind::key;
    if (datagram.size() == name_datagram_size && starts_with_magic(datagram, name_magic))
        return datagram_kind::name;
    return datagram_kind::malformed;
}

key_datagram read_key_datagram(std::span<const std::uint8_t> datagram) {
    // Byte 6 is the command and byte 7 the ping, the last two bytes of an 8-byte key datagram.
    return {datagram[6], datagram[7]};
}

player_name read_player_name(std::span<const std::uint8_t> datagram) {
    player_name name{};
    // Bytes 6 through 37 fill the whole name, so no zero terminator is needed here.
    std::copy_n(datagram.begin() + 6, player_name_size, name.begin());
    return name;
}

std::string printable_name(const player_name& name) {
    std::string text;
    for (const std::uint8_t byte : name) {
        if (byte == 0) break;
        text += (byte >= 0x20 && byte < 0x7F) ? static_cast<char>(byte) : '?';
    }
    return text;
}

std::size_t write_game_over(std::span<std::uint8_t, text_datagram_room> datagram,
                            std::int32_t score) {
    std::array<char, 12> digits{};
    // A 32-bit score takes at most eleven characters, such as "-2147483648", so twelve always
    // suffice and ptr marks the end.
    const char* const digits_end = std::to_chars(digits.begin(), digits.end(), score).ptr;
    auto cursor = std::copy(game_over_text.begin(), game_over_text.end(), datagram.begin());
    cursor = std::copy(digits.cbegin(), digits_end, cursor);
    *cursor++ = 0;
    *cursor++ = 0;
    return static_cast<std::size_t>(cursor - datagram.begin());
}

}  // namespace arcade
