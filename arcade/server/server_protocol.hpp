#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace arcade {

// The datagrams the server takes in and sends. Magics are ASCII without a terminating zero.
inline constexpr std::size_t key_datagram_size = 8;
inline constexpr std::size_t name_datagram_size = 38;
inline constexpr std::size_t player_name_size = 32;
inline constexpr std::size_t frame_datagram_size = 1026;
inline constexpr std::size_t frame_number_offset = 1024;
inline constexpr std::size_t ping_echo_offset = 1025;
// Larger than any datagram a peer may rightly send, so that an over-long one arrives with a
// length that gives it away instead of being cut to a valid size.
inline constexpr std::size_t receive_buffer_size = 2048;
// "Game over, score " and up to eleven characters of a 32-bit number, then two zero bytes.
inline constexpr std::size_t text_datagram_room = 64;

enum class datagram_kind { key, name, malformed };

struct key_datagram {
    std::uint8_t command = 0;
    std::uint8_t ping = 0;
    bool operator==(const key_datagram&) const = default;
};

using player_name = std::array<std::uint8_t, player_name_size>;

// By length and magic alone; a peer's bytes are never trusted beyond that.
datagram_kind classify_datagram(std::span<const std::uint8_t> datagram);

// Only for a datagram that classify_datagram calls a key datagram.
key_datagram read_key_datagram(std::span<const std::uint8_t> datagram);

// Only for a datagram that classify_datagram calls a name datagram.
player_name read_player_name(std::span<const std::uint8_t> datagram);

// The name up to its first zero byte, with every byte that is not printable ASCII shown as '?',
// so that whatever a peer sends is safe on a terminal and in JSON.
std::string printable_name(const player_name& name);

// Writes "Game over, score N" and two zero bytes; returns the datagram's length.
std::size_t write_game_over(std::span<std::uint8_t, text_datagram_room> datagram,
                            std::int32_t score);

// The server's key latch. Key datagrams that arrive between two ticks replace each other; each
// tick runs the game frame with the command latched at the tick before, then latches the newest
// datagram and echoes its ping. So the frame that echoes ping p still shows the game before the
// command of ping p has acted, and that command first acts in the next frame.
class key_latch {
public:
    void receive(key_datagram key) {
        newest_ = key;
        fresh_ = true;
    }

    // The command that this tick's game frame runs with.
    std::uint8_t buttons() const { return latched_.command; }

    // Latches the newest key datagram; false when none arrived since the previous tick.
    bool latch() {
        const bool fresh = fresh_;
        latched_ = newest_;
        fresh_ = false;
        return fresh;
    }

    // The ping echo of the frame sent at this tick, after latch().
    std::uint8_t ping_echo() const { return latched_.ping; }

private:
    key_datagram newest_{};
    key_datagram latched_{};
    bool fresh_ = false;
};

}  // namespace arcade
