#include "model/geometry.hpp"

#include <algorithm>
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

// The game's 15-bit shift register: each step shifts left and feeds bit 14 XOR bit 0 into
// bit 0; a state of 0 is replaced by 1. Each entry is the low byte of the new state.
constexpr std::array<std::uint8_t, random_bytes_size> make_random_bytes() {
    std::array<std::uint8_t, random_bytes_size> bytes{};
    std::uint32_t state = 3;
    for (auto& byte : bytes) {
        const std::uint32_t feedback = ((state >> 14) ^ state) & 1u;
        state = ((state << 1) & 0xFFFFu) | feedback;
        if (state == 0) state = 1;
        byte = static_cast<std::uint8_t>(state);
    }
    return bytes;
}

// Reduces v into [low, low + size), touching only values outside that range.
constexpr std::int64_t reduce_into(std::int64_t v, std::int64_t low, std::int64_t size) {
    if (v >= low && v < low + size) return v;
    std::int64_t r = (v - low) % size;
    if (r < 0) r += size;
    return r + low;
}

bool octagon_contains(point centre, std::int32_t radius, point p) {
    const std::int32_t a = half_distance(centre.x - p.x);
    const std::int32_t b = half_distance(centre.y - p.y);
    return a <= radius && b <= radius && a + b < radius + (radius >> 1);
}

}  // namespace

// The random bytes are constant data, so they are in place before any initialiser that runs
// before main reads them, the key table's included.
constexpr std::array<std::uint8_t, random_bytes_size> random_bytes = make_random_bytes();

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

bool rock_contains(point rock, std::uint8_t size_class, point p) {
    return octagon_contains(rock, rock_radius(size_class), p);
}

bool intruder_contains(point intruder, std::uint8_t size_class, point p) {
    if (size_class == 2) return false;
    return octagon_contains(intruder, size_class == 1 ? 72 : 42, p);
}

std::uint32_t spawn_key(std::int32_t position) {
    // Positions are taken on the sequence's period, so every read stays inside the table.
    const auto start = static_cast<std::size_t>(reduce_into(position, 0, random_period));
    std::uint32_t key = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        const std::uint32_t outline = (random_bytes[start + 7 * k] >> 3) & 3u;
        key |= outline << (14 - 2 * k);
    }
    return key;
}

namespace {

std::array<spawn_key_entry, random_period> make_spawn_key_table() {
    std::array<spawn_key_entry, random_period> table{};
    for (std::int32_t position = 0; position < random_period; ++position) {
        table[static_cast<std::size_t>(position)] = {spawn_key(position), position};
    }
    std::sort(table.begin(), table.end());
    return table;
}

}  // namespace

const std::array<spawn_key_entry, random_period> spawn_key_table = make_spawn_key_table();

}  // namespace quorvane
