#pragma once

// The planner's own choice of what to shoot, for score: a wave is cleared sooner the sooner each
// shot lands, so of every heading the ship can turn to within just under half a turn, either
// way, it takes the shot that lands first, counted from the coming frame. A heading is reached
// by turning frame by frame; a shot leaves in the first frame after the turn in which one of
// the ship's slots is free and the fire key may be pressed, so that while every slot is in
// flight the ship already turns to where the next target will be when a slot frees.

#include <cstdint>

#include "game/game_state.hpp"

namespace quorvane {

struct score_aim {
    std::uint8_t command = 0;     // the turn to make now, key_fire to fire now, or 0 to wait
    std::int32_t fire_frame = -1;  // frames from the coming one to the shot; -1: no shot found
    std::int32_t lands = 0;        // frames from the coming one to its hit
    std::int32_t target = no_slot;
};

// The shot that lands first from `predicted` (the state the next command acts in), fired no
// sooner than `earliest_fire` frames on; with `intruder_first`, a hit on the intruder before any
// rock's. Shots that would hit a target in `passed` (bits by rock slot, and bit 27 for the
// intruder) are passed over.
score_aim aim_for_score(const game_state& predicted, std::int32_t earliest_fire, bool intruder_first,
                        std::uint32_t passed = 0);

}  // namespace quorvane
