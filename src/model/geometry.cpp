/*
 * Builds 127 times the sine over a quarter turn once at startup, then answers sine and cosine of
 * any byte angle (256 to the turn) by folding it into that quarter.
 */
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

}  // namespace

const std::array<std::int32_t, sine_table_size> sine_table = make_sine_table();

std::int32_t sine(std::uint8_t angle) {
    // Angles 128..255 are the negated first half turn; 65..127 mirror about 64, so sine(100) reads
    // entry 28.
    if (angle >= 128) return -sine(static_cast<std::uint8_t>(angle - 128));
    if (angle <= 64) return sine_table[angle];
    return sine_table[128 - angle];
}

point direction_vector(std::uint8_t angle) {
    return {sine(static_cast<std::uint8_t>(angle + 64)), sine(angle)};
}

}  // namespace quorvane
