#pragma once

#include <cstdint>

#include "model/geometry.hpp"
#include "model/heading_table.hpp"
#include "model/world_model.hpp"
#include "screen/decoded_frame.hpp"

namespace quorvane {

// Narrows the possible headings by a new reading; a reading that contradicts the interval
// replaces it.
heading_interval narrow_heading(heading_interval current, heading_interval reading);

// The game's law for the ship's velocity over one frame in which it changes: thrust adds
// twice the direction vector of `heading`, otherwise friction slows each component; then the
// speed limit. Velocities are in 1/256 fine unit per frame. The game model runs the same law.
point accelerate_ship(point velocity, std::uint8_t heading, bool thrust);

// One frame of the ship's velocity under key command `key`, thrusting along heading_min.
void ship_velocity_step(ship_record& ship, std::uint8_t key);

// One frame of dead reckoning under `key`: the velocity changes when `velocity_changes`
// (the game's phase of that frame), then the ship moves by it.
void move_ship(ship_record& ship, std::uint8_t key, bool velocity_changes);

// Pulls an estimate that left the pixel of `item` back onto its nearer edge and nudges the
// velocity toward it; each call counts once in the world's correction rates.
void correct_ship(world_model& world, const screen_object& item);

// One frame of dead reckoning under `key` in the phase of the world's frame (its
// buffer_select), then the pull back into the pixel of `item`.
void ship_step(world_model& world, const screen_object& item, std::uint8_t key);

// The ship step of one update: replays the key commands of the frames_advanced elapsed frames,
// each in its own phase, then checks the last one against the ship `item` of the world's
// frame: its heading against the outline's direction, its position against the pixel.
void track_ship(world_model& world, const screen_object& item);

}  // namespace quorvane
