#pragma once

// The game's rules that the player also models: the sine table, the random byte sequence, the
// octagon hit tests, rock splitting, firing, the ship's controls, motion and the wave layout.
// Free functions on the `world`, in the order a frame runs them.

#include <array>
#include <cstddef>
#include <cstdint>

#include "arcade/game/game.hpp"

namespace arcade {

inline constexpr std::int32_t field_width = 8192;   // fine units
inline constexpr std::int32_t field_height = 6144;
inline constexpr std::int32_t shot_life = 73;
inline constexpr std::int32_t shot_speed_limit = 111;      // fine units per frame, per component
inline constexpr std::int32_t ship_speed_limit = 16383;    // 1/256 fine unit per frame
inline constexpr std::int32_t ship_turn_step = 3;
inline constexpr std::int32_t intruder_explosion_frames = 24;

// --- Tables -------------------------------------------------------------------------------

// 127 * sin over a quarter turn, both ends included.
extern const std::array<std::int32_t, 65> quarter_sine;

// 127 * sin of a byte angle (256 to the turn).
std::int32_t sine(std::uint8_t angle);

struct vector2 {
    std::int32_t x = 0, y = 0;
    bool operator==(const vector2&) const = default;
};
// (cos, sin) of a byte angle, each 127 times: 0 gives (127, 0), 64 gives (0, 127).
vector2 direction_vector(std::uint8_t angle);

// The game's random bytes: one period of a 16-bit shift register that starts at 3.
inline constexpr std::int32_t random_period = 32767;
extern const std::array<std::uint8_t, random_period> random_sequence;

// --- Positions on the torus ---------------------------------------------------------------

std::int32_t wrap_x(std::int32_t x);  // into 0..8191
std::int32_t wrap_y(std::int32_t y);  // into 0..6143
std::int32_t delta_x(std::int32_t a, std::int32_t b);  // a - b into -4096..4095
std::int32_t delta_y(std::int32_t a, std::int32_t b);  // a - b into -3072..3071

// --- Hit tests ----------------------------------------------------------------------------

// d >> 1 folded onto the non-negative side by a bitwise complement.
std::int32_t half_distance(std::int32_t d);
// The octagon of `radius` (in half fine units) around (cx, cy) holds (x, y); plain differences,
// no wrap-around.
bool octagon_contains(std::int32_t cx, std::int32_t cy, std::int32_t radius, std::int32_t x,
                      std::int32_t y);
std::int32_t rock_radius(std::uint8_t size_class);  // 42 small, 72 medium, 132 large
std::int32_t intruder_radius(bool large);           // 72 large, 42 small

// --- Random bytes -------------------------------------------------------------------------

std::uint8_t take_random_byte(world& w);
void advance_random(world& w);

// --- Rocks --------------------------------------------------------------------------------

// A fragment's velocity component: the old one moved by a random -16..15, then kept within
// 6..31 in size.
std::int32_t jitter_velocity(world& w, std::int32_t v);
void spawn_fragment(world& w, std::size_t target, std::size_t parent);
// Two smaller fragments into the first free slots (none from a small rock); the rock explodes.
void split_rock(world& w, std::size_t rock);

// Points for a rock of this size: 20 large, 50 medium, 100 small.
std::int32_t rock_points(std::uint8_t size_class);

struct hit_report {
    std::int32_t points = 0;         // earned by the ship's own shots
    std::int32_t hits = 0;           // rocks and intruders hit by the ship's own shots
    bool intruder_destroyed = false;
    bool intruder_shot = false;      // destroyed by one of the ship's own shots
};
// Every shot in flight against the intruder, then against the alive rocks in slot order.
hit_report resolve_hits(world& w);

// --- Waves --------------------------------------------------------------------------------

// `count` large rocks in slots 0.., seven random bytes each: outline, vx, three unused, vy, edge.
void spawn_wave(world& w, std::int32_t count);
// Rocks in the wave numbered from 1: 4, 6, 8, 10, then 11.
std::int32_t wave_size(std::int32_t wave_number);

// --- The ship -----------------------------------------------------------------------------

// A new shot from the ship into the first free slot of 2..5, unless fire was already held.
// Returns the slot, or -1 when no shot was fired.
int fire_shot(world& w, bool pressed);
void turn_ship(world& w, std::uint8_t buttons);
std::int32_t apply_friction(std::int32_t v);
std::int32_t limit_ship_speed(std::int32_t v);
// Thrust or friction, then the limit: runs only in frames whose list holds 0xE001.
void update_ship_velocity(world& w, bool thrust);

// --- Motion -------------------------------------------------------------------------------

// Rocks (explosions count down), shots, the intruder (which leaves at the far edge) and the ship.
void move_objects(world& w);

}  // namespace arcade
