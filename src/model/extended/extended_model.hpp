#pragma once

// The extended model: what the display hides from the world model, seen from the same frames.
// It runs after update_world_model on every frame, reads the frame and the world model, and
// keeps a record of its own; the specified player never reads it. Its `observed` state has
// the meaning of the decision's observed state after its synchronisation: the game in the frame
// of the latest update, with what this model knows better filled in. Everything here rests on
// what the frames show and on the game model's rules, never on how a particular server chooses
// what those rules leave open.

#include <array>
#include <cstdint>

#include "decision/game_state.hpp"
#include "model/extended/shot_sightings.hpp"
#include "model/world_model.hpp"
#include "screen/decoded_frame.hpp"

namespace quorvane {

// The ship as this model follows it: the exact heading where the outline's readings and the
// turns pin it down, and position and velocity where they are known to the fine unit.
struct ship_estimate {
    std::array<std::uint64_t, 4> headings{};  // bit h: heading h is possible
    std::int32_t x = 4192;  // fine
    std::int32_t y = 3168;
    std::int32_t vx = 0;  // 1/256 fine unit per frame
    std::int32_t vy = 0;
    std::uint8_t heading_min = 253;  // the hull of `headings`, going up mod 256
    std::uint8_t heading_max = 3;
    std::uint8_t velocity_known = 0;  // vx and vy are the game's own
    std::uint8_t tracked = 0;
};

struct extended_model {
    game_state observed{};  // the game in the frame of the latest update
    std::uint8_t valid = 0;  // observed holds a frame

    // The wave and its random lock, as the decision keeps them for its own state.
    std::int32_t rock_weight = 0;
    std::int32_t wave_weight = 0;
    std::int32_t frames_since_rise = 0;
    std::uint8_t random_locked = 0;

    // The item after the leading shots was taken for the intruder's entry in the latest update.
    std::uint8_t entry_taken = 0;

    ship_estimate ship{};
    std::array<shot_sightings, shot_slots> shots{};
};

void reset_extended_model(extended_model& model);

// Runs after update_world_model on the same frame, reading the frame and the world model.
void update_extended_model(extended_model& model, const world_model& world, const decoded_frame& frame);

}  // namespace quorvane
