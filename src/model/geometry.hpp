#pragma once

#include <array>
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

namespace geometry_detail {
// Reduces v into [low, low + size), touching only values outside that range.
constexpr std::int64_t reduce_into(std::int64_t v, std::int64_t low, std::int64_t size) {
    if (v >= low && v < low + size) return v;
    std::int64_t r = (v - low) % size;
    if (r < 0) r += size;
    return r + low;
}
}  // namespace geometry_detail

// The wrap helpers are defined here, to be inlined: the planner's escape search spends most of
// its time on them.

// A position brought into 0..8191 x 0..6143 (mathematical modulo).
constexpr point wrap_position(point p) {
    return {static_cast<std::int32_t>(geometry_detail::reduce_into(p.x, 0, field_width)),
            static_cast<std::int32_t>(geometry_detail::reduce_into(p.y, 0, field_height))};
}
// p - q, the shortest way from q to p: x into -4096..4095, y into -3072..3071. The difference is
// taken in 64 bits so that positions far outside the field still give the true difference
// modulo the field size.
constexpr std::int32_t wrap_dx(std::int32_t a, std::int32_t b) {
    const std::int64_t d = static_cast<std::int64_t>(a) - b;
    return static_cast<std::int32_t>(geometry_detail::reduce_into(d, -field_width / 2, field_width));
}
constexpr std::int32_t wrap_dy(std::int32_t a, std::int32_t b) {
    const std::int64_t d = static_cast<std::int64_t>(a) - b;
    return static_cast<std::int32_t>(geometry_detail::reduce_into(d, -field_height / 2, field_height));
}
constexpr point wrap_delta(point p, point q) { return {wrap_dx(p.x, q.x), wrap_dy(p.y, q.y)}; }

// A display position in fine units: 8 per display unit, and display row 128 is fine row 0.
constexpr std::int32_t fine_x(std::int32_t display_x) { return 8 * display_x; }
constexpr std::int32_t fine_y(std::int32_t display_y) { return 8 * display_y - 1024; }

inline constexpr std::size_t sine_table_size = 65;
extern const std::array<std::int32_t, sine_table_size> sine_table;

}  // namespace quorvane
