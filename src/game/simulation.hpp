#pragma once

// The game model's rules: one frame of the game under a key command, in the order the game
// runs it, and the synchronisation of the model with the world model. Every function works
// on a game_state in place; look-aheads copy the state by value and step the copy.

#include <cstdint>
#include <optional>

#include "game/game_state.hpp"
#include "model/geometry.hpp"
#include "model/world_model.hpp"

namespace quorvane {

inline constexpr std::int8_t rock_alive = 100;
inline constexpr std::int8_t rock_explosion_life = 38;  // frames a hit rock stays in its slot
inline constexpr std::int32_t shot_life = 73;           // frames a shot flies
inline constexpr std::int32_t shot_speed_limit = 111;   // fine units per frame
inline constexpr std::int32_t own_shot_first = 2;       // slots 2..5 are the ship's
inline constexpr std::int32_t own_shot_slots = 4;

// The fate of a shot fired now: it ends `frames` frames later on `target`, a rock slot
// 0..26 or intruder_target.
struct shot_prediction {
    std::int32_t frames = 0;
    std::int32_t target = 0;
    bool operator==(const shot_prediction&) const = default;
};

// Moves the random position on by one, wrapping at the period; an unknown position (-1)
// stays unknown.
void advance_random_position(game_state& state);
// The game's next random byte, or 0 while the position is unknown.
std::uint8_t take_random_byte(game_state& state);
// One more simulated frame on the frame counter (wraps at 256).
void count_frame(game_state& state);

// The ship's part of a game state, for look-aheads that follow the ship alone.
struct ship_motion {
    std::uint8_t heading = 0;
    point position{};  // fine
    point velocity{};  // 1/256 fine unit per frame
};
ship_motion ship_of(const game_state& state);
// apply_controls on the ship alone, in a frame whose counter is `frame_phase`.
void control_ship(ship_motion& ship, std::uint8_t frame_phase, std::uint8_t command);
// The ship's part of move_objects.
void move_ship(ship_motion& ship);

// Where a shot fired from the ship starts and how fast it flies (fine units per frame).
struct shot_launch {
    point position{};
    point velocity{};
};
shot_launch launch_shot(const ship_motion& ship);

// One whole frame: hits, the frame's random byte, the frame count, fire, controls, motion.
void step_frame(game_state& state, std::uint8_t command);
// The first half of a frame, before its fire: resolve_hits, the random position moved on, the
// frame counted. step_frame starts with it; a decision takes the coming frame this far before
// it chooses that frame's keys.
void begin_frame(game_state& state);

// The observed state stepped on by the commands already sent that it does not show yet
// (pending_commands, oldest first): the state in which the next command acts. `pending`, where
// given, takes their number.
game_state predicted_from(const game_state& observed, const frame_snapshot& sent, std::int32_t* pending = nullptr);

// The frame's phases, each usable on its own.
void resolve_hits(game_state& state);
// resolve_hits for the shot in one slot; the phase runs it for slots 0..5 in turn. True when
// the shot hit something (the rocks or the intruder changed).
bool resolve_shot(game_state& state, std::size_t slot);
// The end of resolve_shot when the shot in `slot` has hit `target` (intruder_target or a live
// rock's slot): the intruder is gone or the rock splits, and the shot ends.
void hit_by_shot(game_state& state, std::size_t slot, std::int32_t target);
void fire_shot(game_state& state, bool pressed);
// Turns the ship; on frames whose counter is odd also applies thrust or friction and the
// speed limit (the frames on which the game itself updates the ship's velocity).
void apply_controls(game_state& state, std::uint8_t command);
void move_objects(game_state& state);

// A hit rock: two fragments of the next smaller size unless it is small, then it explodes.
void split_rock(game_state& state, std::int32_t rock);
void spawn_fragment(game_state& state, std::int32_t target, std::int32_t parent);
// A fragment's velocity component (fine units per frame), shaken by a random byte and
// brought into -31..-6 or 6..31.
void jitter_velocity(game_state& state, std::int32_t& velocity);
// The same for a given random byte `r`, without taking it from the sequence.
std::int32_t jittered_velocity(std::int32_t velocity, std::uint8_t r);

// Brings `state` to the frame the world model has just taken in.
void sync_from_world(const world_model& world, game_state& state);
void sync_rock(const track& source, rock_slot& destination);
// The other way: a track takes the fields it shares with a rock slot; its sightings stay.
void put_rock_on_track(const rock_slot& rock, track& destination);
void sync_shots(game_state& state, const world_model& world);
// The intruder as last seen, and the frame's phase.
void sync_intruder_and_phase(game_state& state, const world_model& world);

// A shot fired now, followed until it is gone within the next 61 frames: `frames` after the
// fire it has hit `target` (a rock slot or intruder_target), last seen at (x, y) in fine units.
// Nothing if it hits nothing or cannot be fired.
struct fired_shot {
    std::int32_t frames = 0;
    std::int32_t target = 0;
    std::int32_t x = 0, y = 0;
};
std::optional<fired_shot> follow_fired_shot(const game_state& state);

// Where a shot fired now ends within the next 61 frames, if it hits anything.
std::optional<shot_prediction> predict_shot(const game_state& state);

}  // namespace quorvane
