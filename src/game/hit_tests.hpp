#pragma once

// The game's hit tests: octagons around a rock or the intruder, in fine units.

#include <cstdint>

#include "model/geometry.hpp"

namespace quorvane {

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

}  // namespace quorvane
