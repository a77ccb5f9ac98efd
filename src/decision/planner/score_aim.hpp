#pragma once

// The planner's own choice of what to shoot, for score: a wave is cleared sooner the sooner each
// shot lands, so of every heading the ship can turn to within just under half a turn, either
// way, it takes the shot that lands first, counted from the coming frame. A heading is reached
// by turning frame by frame; a shot leaves in the first frame after the turn in which one of
// the ship's slots is free and the fire key may be pressed, so that while every slot is in
// flight the ship already turns to where the next target will be when a slot frees.
//
// One shot ahead is not the whole of it: a shot that lands first may leave the ship turned away
// from everything else. So of the `lookahead_candidates` shots that land first, it takes the one
// whose landing frame and the next shot's after it add up least. The next shot is sought the
// same way from the heading and frame the first leaves the ship at, the fire key let go for a
// frame in between, the first shot's slot taken until it lands, and its target passed over. A
// shot at the intruder, where it comes first, is taken without looking further.

#include <cstddef>
#include <cstdint>

#include "game/game_state.hpp"

namespace quorvane {

inline constexpr std::size_t lookahead_candidates = 3;

struct score_aim {
    std::uint8_t command = 0;     // the turn to make now, key_fire to fire now, or 0 to wait
    std::int32_t fire_frame = -1;  // frames from the coming one to the shot; -1: no shot found
    std::int32_t lands = 0;        // frames from the coming one to its hit
    std::int32_t target = no_slot;
};

// The shot to fire from `predicted` (the state the next command acts in), as above, fired no
// sooner than `earliest_fire` frames on; with `intruder_first`, a hit on the intruder before any
// rock's. Shots that would hit a target in `passed` (bits by rock slot, and bit 27 for the
// intruder) are passed over. Without `look_ahead`, simply the shot that lands first.
score_aim aim_for_score(const game_state& predicted, std::int32_t earliest_fire, bool intruder_first,
                        std::uint32_t passed = 0, bool look_ahead = true);

}  // namespace quorvane
