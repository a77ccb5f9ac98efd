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

// One frame of dead reckoning under `key`, then the pull back into the pixel of `item`.
// Reads the buffer_select of the world's frame.
void ship_step(world_model& world, const screen_object& item, std::uint8_t key);

// The ship step of one update: replays the key commands of the frames_advanced elapsed frames
// against the ship `item` of the world's frame.
void track_ship(world_model& world, const screen_object& item);

}  // namespace quorvane
