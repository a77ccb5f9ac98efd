#pragma once

#include <cstdint>

namespace quorvane {

// The buttons of one key command, as the key datagram carries them.
inline constexpr std::uint8_t key_escape = 0x01;
inline constexpr std::uint8_t key_fire = 0x02;
inline constexpr std::uint8_t key_thrust = 0x04;
inline constexpr std::uint8_t key_right = 0x08;  // heading falls by 3 a frame
inline constexpr std::uint8_t key_left = 0x10;   // heading rises by 3 a frame; wins over key_right

}  // namespace quorvane
