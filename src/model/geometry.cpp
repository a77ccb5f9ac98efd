#include "model/geometry.hpp"

#include <cmath>

namespace quorvane {

namespace {

std::array<std::int32_t, sine_table_size> make_sine_table() {
    std::array<std::int32_t, sine_table_size> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double angle = static_cast<double>(i) * 3.14159265 * 0.0078125;
        table[i] = static_cast<std::int32_t>(127.0 * std::sin(angle) + 0.5);
    }
    return table;
}

// Reduces v into [low, low + size), touching only values outside that range.
constexpr std::int64_t reduce_into(std::int64_t v, std::int64_t low, std::int64_t size) {
    if (v >= low && v < low + size) return v;
    std::int64_t r = (v - low) % size;
    if (r < 0) r += size;
    return r + low;
}

}  // namespace

const std::array<std::int32_t, sine_table_size> sine_table = make_sine_table();

std::int32_t sine(std::uint8_t angle) {
    if (angle >= 128) return -sine(static_cast<std::uint8_t>(angle - 128));
    if (angle <= 64) return sine_table[angle];
    return sine_table[128 - angle];
}

point direction_vector(std::uint8_t angle) {
    return {sine(static_cast<std::uint8_t>(angle + 64)), sine(angle)};
}

point wrap_position(point p) {
    return {static_cast<std::int32_t>(reduce_into(p.x, 0, field_width)),
            static_cast<std::int32_t>(reduce_into(p.y, 0, field_height))};
}

// The difference is taken in 64 bits so that positions far outside the field still give
// the true difference modulo the field size.
std::int32_t wrap_dx(std::int32_t a, std::int32_t b) {
    const std::int64_t d = static_cast<std::int64_t>(a) - b;
    return static_cast<std::int32_t>(reduce_into(d, -field_width / 2, field_width));
}

std::int32_t wrap_dy(std::int32_t a, std::int32_t b) {
    const std::int64_t d = static_cast<std::int64_t>(a) - b;
    return static_cast<std::int32_t>(reduce_into(d, -field_height / 2, field_height));
}

point wrap_delta(point p, point q) { return {wrap_dx(p.x, q.x), wrap_dy(p.y, q.y)}; }

}  // namespace quorvane
