#pragma once

// Small builders of world models and decision contexts for the decision tests; the game
// states and waves come from the game's fixtures.

#include <cstdint>

#include "decision/decide.hpp"
#include "game/game_fixtures.hpp"
#include "game/game_state.hpp"
#include "game/simulation.hpp"
#include "model/geometry.hpp"
#include "model/world_model.hpp"
#include "screen/decoded_frame.hpp"

namespace quorvane::testing {

// A decision context on a world model that has taken in one frame.
struct decision_setup {
    decision_setup() {
        world.frame = &frame;
        world.frames_advanced = 1;
        world.snapshot.ping_echo = 10;
        world.snapshot.next_ping = 12;
    }
    decision_setup(const decision_setup&) = delete;
    decision_setup& operator=(const decision_setup&) = delete;

    void put_ship(std::int32_t x, std::int32_t y, std::uint8_t heading) {
        world.ship.x = x;
        world.ship.y = y;
        world.ship.vx = 0;
        world.ship.vy = 0;
        world.ship.heading_min = heading;
        world.ship.heading_max = heading;
        world.ship.tracked = 1;
    }

    void put_rock(std::size_t slot, const rock_slot& rock) { put_rock_on_track(rock, world.tracks[slot]); }

    decoded_frame frame;
    world_model world;
    decision_context context{world};
};

// A busy frame: a full wave of eleven large rocks drifting over the field, the intruder
// crossing with two of its shots in flight, and the ship in the centre.
inline void fill_busy_world(decision_setup& setup) {
    setup.put_ship(4096, 3072, 40);
    for (std::int32_t k = 0; k < 11; ++k) {
        const std::int32_t vx = (k % 5) * 5 - 11;
        const std::int32_t vy = (k % 3) * 9 - 10;
        setup.put_rock(static_cast<std::size_t>(k),
                       live_rock((300 + 745 * k) % 8192, (500 + 1111 * k) % 6144, vx, vy, 2,
                                 static_cast<std::uint8_t>(k & 3)));
    }
    world_model& world = setup.world;
    world.intruder = {1000, 5000, 16, 0, 1, 1};
    world.shots[0] = {1500, 5000, 1};
    world.shots[1] = {7000, 1000, 1};
}

// Moves what a busy world shows on by one frame, as the next update would.
inline void advance_busy_world(decision_setup& setup, std::int32_t frame) {
    world_model& world = setup.world;
    for (track& t : world.tracks) {
        if (t.life != 100) continue;
        const point at = wrap_position({t.x + t.vx, t.y + t.vy});
        t.x = at.x;
        t.y = at.y;
    }
    const point intruder = wrap_position({world.intruder.x + 16, world.intruder.y});
    world.intruder.x = intruder.x;
    world.intruder.y = intruder.y;
    for (auto& shot : world.shots) {
        if (shot.present == 0) continue;
        const point at = wrap_position({shot.x + 40, shot.y - 20});
        shot.x = at.x;
        shot.y = at.y;
    }
    world.snapshot.ping_echo = static_cast<std::uint8_t>(frame);
    world.snapshot.next_ping = static_cast<std::uint8_t>(frame + 2);
    world.snapshot.buffer_select = static_cast<std::uint8_t>(frame & 1);
}

}  // namespace quorvane::testing
