#pragma once

// Reads a display list back into its instructions, word by word from word 0, without following
// calls: what a test needs to say what a frame holds.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "arcade/game/display.hpp"

namespace arcade::testing {

struct instruction {
    int opcode = 0;
    std::uint16_t first = 0, second = 0;  // second only for two-word instructions
    std::int32_t dx = 0, dy = 0;          // long vectors
    int brightness = 0;                   // long and short vectors
    std::int32_t x = 0, y = 0;            // absolute positions
    int scale = 0;
    std::uint16_t target = 0;             // calls
};

inline std::int32_t signed_size(std::uint16_t word) {
    const std::int32_t size = word & 0x3FF;
    return (word & 0x400) ? -size : size;
}

// Instructions up to and including the halt (or the end of the window).
inline std::vector<instruction> read_list(std::span<const std::uint8_t, vector_ram_size> bytes) {
    std::vector<instruction> list;
    const auto word_at = [&](std::size_t index) {
        return static_cast<std::uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
    };
    for (std::size_t i = 0; i + 1 < vector_ram_size / 2;) {
        instruction in;
        in.first = word_at(i++);
        in.opcode = in.first >> 12;
        if (in.opcode <= 9 || in.opcode == 0xA) in.second = word_at(i++);
        if (in.opcode <= 9) {
            in.dy = signed_size(in.first);
            in.dx = signed_size(in.second);
            in.brightness = in.second >> 12;
        } else if (in.opcode == 0xA) {
            in.y = in.first & 0x3FF;
            in.x = in.second & 0x3FF;
            in.scale = in.second >> 12;
        } else if (in.opcode == 0xC) {
            in.target = in.first & 0xFFF;
        } else if (in.opcode == 0xF) {
            in.brightness = (in.first >> 4) & 0xF;
        }
        list.push_back(in);
        if (in.opcode == 0xB) break;
    }
    return list;
}

}  // namespace arcade::testing
