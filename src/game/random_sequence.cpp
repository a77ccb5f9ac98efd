#include "game/random_sequence.hpp"

#include <algorithm>

namespace quorvane {

namespace {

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

}  // namespace

// The random bytes are constant data, so they are in place before any initialiser that runs
// before main reads them, the key table's included.
constexpr std::array<std::uint8_t, random_bytes_size> random_bytes = make_random_bytes();

std::uint32_t spawn_key(std::int32_t position) {
    // Positions are taken on the sequence's period, so every read stays inside the table.
    std::int32_t on_period = position % random_period;
    if (on_period < 0) on_period += random_period;
    const auto start = static_cast<std::size_t>(on_period);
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
