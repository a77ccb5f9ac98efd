#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "player/sent_keys.hpp"
#include "screen/display_list_decoder.hpp"

namespace quorvane {

// The game server's datagrams, byte by byte. Every field is a single byte or a byte string,
// so there is no byte order to mind; magics are ASCII without a terminating zero.

// Client to server: the buttons to hold, with the ping number of this datagram.
inline constexpr std::size_t key_datagram_size = 8;
inline constexpr std::size_t key_command_offset = 6;
inline constexpr std::size_t ping_number_offset = 7;
inline constexpr std::array<std::uint8_t, 6> key_magic{'r', 'o', 'r', 'u', 'd', 'e'};

// Client to server: the player's name, left-aligned in a zero-filled field.
inline constexpr std::size_t name_datagram_size = 38;
inline constexpr std::size_t name_offset = 6;
inline constexpr std::size_t name_field_size = 32;
inline constexpr std::array<std::uint8_t, 6> name_magic{'c', 't', 'n', 'a', 'm', 'e'};
inline constexpr std::string_view player_name = "Quorvane";
static_assert(player_name.size() <= name_field_size);

// Server to client: a frame is exactly as long as the receive buffer; anything from 3 bytes up
// to one byte less is a text whose last two bytes are not part of it.
inline constexpr std::size_t receive_buffer_size = frame_datagram_size;
inline constexpr std::size_t text_trailer_size = 2;

using key_datagram_bytes = std::array<std::uint8_t, key_datagram_size>;
using name_datagram_bytes = std::array<std::uint8_t, name_datagram_size>;

constexpr key_datagram_bytes make_key_datagram(std::uint8_t key_command, std::uint8_t ping) {
    key_datagram_bytes datagram{};
    for (std::size_t i = 0; i < key_magic.size(); ++i) datagram[i] = key_magic[i];
    datagram[key_command_offset] = key_command;
    datagram[ping_number_offset] = ping;
    return datagram;
}

constexpr name_datagram_bytes make_name_datagram() {
    name_datagram_bytes datagram{};
    for (std::size_t i = 0; i < name_magic.size(); ++i) datagram[i] = name_magic[i];
    for (std::size_t i = 0; i < player_name.size(); ++i)
        datagram[name_offset + i] = static_cast<std::uint8_t>(player_name[i]);
    return datagram;
}

enum class datagram_kind { ignored, text, frame };

// The server's datagrams carry no magic: the length alone tells them apart.
constexpr datagram_kind classify_datagram(std::size_t length) {
    if (length >= frame_datagram_size) return datagram_kind::frame;
    if (length > text_trailer_size) return datagram_kind::text;
    return datagram_kind::ignored;
}

// The message of a text datagram: all but its last two bytes, whatever they hold.
inline std::string_view text_of(std::span<const std::uint8_t> datagram) {
    if (datagram.size() <= text_trailer_size) return {};
    return {reinterpret_cast<const char*>(datagram.data()), datagram.size() - text_trailer_size};
}

// The key datagram that goes out next, rewritten in place, and the record of the key
// datagrams sent under each of the recent ping numbers.
class outgoing_keys {
public:
    outgoing_keys() { reset(); }

    // A fresh run: command 0, ping number 0, an empty record.
    void reset() {
        datagram_ = make_key_datagram(0, 0);
        sent_ = sent_keys{};
    }

    std::uint8_t key_command() const { return datagram_[key_command_offset]; }
    void set_key_command(std::uint8_t key_command) { datagram_[key_command_offset] = key_command; }

    // The ping number that the next key datagram carries.
    std::uint8_t ping_counter() const { return datagram_[ping_number_offset]; }

    std::span<const std::uint8_t, key_datagram_size> datagram() const { return datagram_; }
    std::span<const std::uint8_t, 256> history() const { return sent_.commands; }
    const sent_keys& sent() const { return sent_; }

    // Bookkeeping once the datagram has left for `frame`: its command is remembered under its
    // ping number and the next datagram takes the next ping number.
    void record_sent(std::uint8_t frame = 0) {
        const std::uint8_t sent_ping = ping_counter();
        sent_.record(sent_ping, key_command(), frame);
        datagram_[ping_number_offset] = static_cast<std::uint8_t>(sent_ping + 1);
    }

private:
    key_datagram_bytes datagram_{};
    sent_keys sent_{};
};

}  // namespace quorvane
