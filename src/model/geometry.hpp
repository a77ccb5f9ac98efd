#pragma once

#include <array>
#include <compare>
#include <cstdint>

namespace quorvane {

// Fine coordinates: 8 per display unit, on a torus of 8192 x 6144.
inline constexpr std::int32_t field_width = 8192;
inline constexpr std::int32_t field_height = 6144;

struct point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const point&) const = default;
};

// 127 * sin of a byte angle (256 to the turn), from the 65-entry quarter table.
std::int32_t sine(std::uint8_t angle);
// (cos, sin) of a byte angle, each scaled by 127: 0 gives (127, 0), 64 gives (0, 127).
point direction_vector(std::uint8_t angle);

// A position brought into 0..8191 x 0..6143 (mathematical modulo).
point wrap_position(point p);
// p - q, the shortest way from q to p: x into -4096..4095, y into -3072..3071.
point wrap_delta(point p, point q);
std::int32_t wrap_dx(std::int32_t a, std::int32_t b);
std::int32_t wrap_dy(std::int32_t a, std::int32_t b);

// A display position in fine units: 8 per display unit, and display row 128 is fine row 0.
constexpr std::int32_t fine_x(std::int32_t display_x) { return 8 * display_x; }
constexpr std::int32_t fine_y(std::int32_t display_y) { return 8 * display_y - 1024; }

// d >> 1, folded onto the non-negative side with a bitwise complement. Inline: the threat scan
// runs it a hundred times per rock.
constexpr std::int32_t half_distance(std::int32_t d) {
    const std::int32_t h = d >> 1;
    return h < 0 ? ~h : h;
}

// The radius of a rock's octagon, fine units: 42 small (0), 72 medium (1), 132 large (2).
constexpr std::int32_t rock_radius(std::uint8_t size_class) {
    switch (size_class) {
        case 1: return 72;
        case 2: return 132;
        default: return 42;
    }
}

// The octagon hit tests; differences are plain, without wrap-around.
bool rock_contains(point rock, std::uint8_t size_class, point p);
// Intruder radius: 72 for size 1, 42 for any size but 2; size 2 cannot be hit.
bool intruder_contains(point intruder, std::uint8_t size_class, point p);

inline constexpr std::size_t sine_table_size = 65;
extern const std::array<std::int32_t, sine_table_size> sine_table;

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
