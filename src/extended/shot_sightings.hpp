#pragma once

// A shot followed by its sightings. Each sighting places the shot in one display pixel, eight
// fine units wide; a shot moves by a fixed whole number of fine units per frame. So each axis
// keeps, for each fine offset 0..7 of the first sighting within its pixel, the range of
// velocities that every sighting since allows: two sightings a frame apart leave a range of
// about 15 velocities per offset, and each further one narrows it, until a single position and
// velocity remain.

#include <array>
#include <cstdint>

#include "model/geometry.hpp"

namespace quorvane {

// Velocities, fine units per frame, that a shot is assumed to stay within on each axis.
inline constexpr std::int32_t sighted_speed_limit = 127;

// One axis: positions are kept unwrapped, relative to the first sighting's pixel.
struct shot_axis {
    std::int32_t origin = 0;  // fine position of the first sighting's pixel (offset 0)
    std::array<std::int16_t, 8> lowest{};   // per offset; empty when lowest > highest
    std::array<std::int16_t, 8> highest{};
};

struct shot_sightings {
    shot_axis x{};
    shot_axis y{};
    std::int32_t frames = 0;  // frames from the first sighting to the latest
    std::uint8_t active = 0;
};

// What the sightings allow, taken as one position and velocity: the given guess where the
// sightings allow it, otherwise the middle of what they allow. `exact` when only one remains.
struct sighted_motion {
    point position{};  // fine, in the frame of the latest sighting, wrapped
    point velocity{};  // fine units per frame
    bool exact = false;
};

// Starts the sightings from one at fine position `at` (the pixel's corner), for a thing
// that moves at most `speed_limit` fine units a frame on each axis.
void start_sightings(shot_sightings& shot, point at, std::int32_t speed_limit = sighted_speed_limit);

// Starts the sightings from a position known to the fine unit (not just its pixel).
void start_exact_sightings(shot_sightings& shot, point at, std::int32_t speed_limit = sighted_speed_limit);

// Whether a sighting `frames` after the first at pixel corner `at` fits the sightings.
bool sighting_fits(const shot_sightings& shot, std::int32_t frames, point at);

// Narrows the sightings by one `frames` after the first (frames > the latest); false, and
// the sightings unchanged, when it does not fit.
bool add_sighting(shot_sightings& shot, std::int32_t frames, point at);

// Whether the sightings allow the motion that starts at fine position `first` in the frame of
// the first sighting and moves `velocity` fine units a frame.
bool motion_fits(const shot_sightings& shot, point first, point velocity);

// The velocities the sightings allow, the lowest and highest on each axis (those between need
// not all be allowed: see velocity_fits).
struct velocity_bounds {
    point lowest{};
    point highest{};
};
velocity_bounds allowed_velocities(const shot_sightings& shot);

// Whether the sightings allow `velocity` with some offset on each axis.
bool velocity_fits(const shot_sightings& shot, point velocity);

// The motion with a velocity the sightings allow, in the frame of the latest sighting: on each
// axis the middle of the offsets that allow it.
sighted_motion sighted_with_velocity(const shot_sightings& shot, point velocity);

// The motion in the frame of the latest sighting. `guess` (position in that frame and
// velocity) is taken where it fits; pass none to take the middle.
sighted_motion sighted(const shot_sightings& shot, const sighted_motion* guess = nullptr);

}  // namespace quorvane
