#pragma once

// The game's random byte sequence, and the outlines of the waves it spawns from each position.

#include <array>
#include <compare>
#include <cstdint>

namespace quorvane {

// The game's random byte sequence; period 32767, with room for reads past one period.
inline constexpr std::size_t random_bytes_size = 0x83FF;
inline constexpr std::int32_t random_period = 32767;
extern const std::array<std::uint8_t, random_bytes_size> random_bytes;

// The outlines of the first eight rocks of a wave starting at `position`, two bits each
// from the top.
struct spawn_key_entry {
    std::uint32_t key = 0;
    std::int32_t position = 0;
    auto operator<=>(const spawn_key_entry&) const = default;
};
std::uint32_t spawn_key(std::int32_t position);
// One entry per position 0..32766, sorted by key, then position.
extern const std::array<spawn_key_entry, random_period> spawn_key_table;

}  // namespace quorvane
