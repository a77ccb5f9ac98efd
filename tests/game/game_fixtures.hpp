#pragma once

// Small builders of game states and waves for the tests of the game layer and those above it.

#include <cstdint>

#include "game/game_state.hpp"
#include "game/random_sequence.hpp"
#include "model/geometry.hpp"

namespace quorvane::testing {

// The largest power of two, at most 8, that divides a velocity component.
inline std::uint8_t grain_of(std::int32_t v) {
    constexpr std::uint8_t grains[8] = {8, 1, 2, 1, 4, 1, 2, 1};
    return grains[v & 7];
}

// A live rock whose velocity has been measured.
inline rock_slot live_rock(std::int32_t x, std::int32_t y, std::int32_t vx, std::int32_t vy,
                           std::uint8_t size_class, std::uint8_t kind_index = 0) {
    rock_slot rock;
    rock.x = x;
    rock.y = y;
    rock.vx = vx;
    rock.vy = vy;
    rock.life = 100;
    rock.x_grain = grain_of(vx);
    rock.y_grain = grain_of(vy);
    rock.kind_index = kind_index;
    rock.size_class = size_class;
    rock.locked = 1;
    return rock;
}

// A state with the ship present at rest and nothing else.
inline game_state ship_state(std::int32_t x, std::int32_t y, std::uint8_t heading) {
    game_state state;
    state.ship_present = 1;
    state.ship_heading = heading;
    state.ship_x = x;
    state.ship_y = y;
    return state;
}

// The point `distance` fine units from `from` along a heading.
inline point ahead_of(point from, std::uint8_t heading, std::int32_t distance) {
    const point d = direction_vector(heading);
    return wrap_position({from.x + d.x * distance / 127, from.y + d.y * distance / 127});
}

// A fragment's or new rock's velocity component from a random byte, as the game makes it.
inline std::int32_t jittered(std::int32_t v, std::uint8_t byte) {
    v += (byte & 0x80) == 0 ? (byte & 0x0F) : (byte & 0x0F) - 16;
    if (v < 0) return v > -6 ? -6 : (v < -31 ? -31 : v);
    return v < 6 ? 6 : (v > 31 ? 31 : v);
}

// Large rocks in slots 0..count-1 as the game spawns a wave whose first byte is at
// `position`: rock k takes the bytes position+7k..position+7k+6 (outline from byte 0,
// velocity from bytes 1 and 5, entry edge from byte 6). Each rock has then moved `moves`
// frames from its edge.
inline void spawn_wave(game_state& state, std::int32_t position, std::int32_t count,
                       std::int32_t moves) {
    for (std::int32_t k = 0; k < count; ++k) {
        const auto byte = [&](std::int32_t i) {
            return random_bytes[static_cast<std::size_t>(position + 7 * k + i)];
        };
        const std::int32_t vx = jittered(0, byte(1));
        const std::int32_t vy = jittered(0, byte(5));
        const std::uint8_t edge = byte(6);
        point at{};
        if ((edge & 1) == 0) {
            at = {((edge >> 1) & 31) << 8, 0};
        } else {
            std::int32_t row = (edge >> 1) & 31;
            if (row >= 24) row &= 23;
            at = {0, row << 8};
        }
        at = wrap_position({at.x + moves * vx, at.y + moves * vy});
        state.rocks[static_cast<std::size_t>(k)] =
            live_rock(at.x, at.y, vx, vy, 2, static_cast<std::uint8_t>((byte(0) >> 3) & 3));
    }
}

}  // namespace quorvane::testing
