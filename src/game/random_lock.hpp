#pragma once

// Finding the game's position in its random sequence at the start of a wave. The rocks of a
// new wave are traced back to the screen edges they came in on; their outlines select the
// candidate positions from the spawn-key table, and each candidate is checked rock by rock
// against the sequence. Only a single surviving candidate locks the position.

#include <cstdint>

#include "game/game_state.hpp"

namespace quorvane {

// The wave on the field and the lock on the random position taken at its start, carried from
// frame to frame by whoever follows the game (the decision, the extended model) beside its
// observed state.
struct wave_state {
    std::int32_t rock_weight = 0;  // live rocks: small 1, medium 3, large 7
    std::int32_t wave_weight = 0;  // rock_weight at its last rise
    std::int32_t frames_since_rise = 0;
    std::uint8_t random_locked = 0;
    bool operator==(const wave_state&) const = default;
};

// The position is searched for in a wave's first frames only (frames_since_rise below this).
inline constexpr std::int32_t lock_search_frames = 32;

// The bytes a wave takes per rock: outline, velocities and entry edge.
inline constexpr std::int32_t bytes_per_spawned_rock = 7;
// A full wave weighs at least six large rocks; lighter ones are not tried.
inline constexpr std::int32_t lockable_wave_weight = 42;
// How far back the rocks are traced towards their edges, in frames.
inline constexpr std::int32_t spawn_trace_limit = 32;

struct spawn_check {
    bool ok = false;
    std::int32_t steps = 0;  // frames back to where every rock lay on an edge
};

// A rock's weight in its wave: small 1, medium 3, large 7.
std::int32_t rock_weight_of(std::uint8_t size_class);
// The summed weight of the live rocks of `state`.
std::int32_t live_rock_weight(const game_state& state);
// Sums the weights of the live rocks in `observed`; a rise marks a new wave and clears the lock.
void update_rock_weight(wave_state& wave, const game_state& observed);

// Sets `random_locked` and the observed `random_pos` when exactly one position fits the
// wave in `observed`; -1 when none or several fit. Does nothing (and leaves the lock clear)
// while the wave cannot be tried yet.
void find_random_position(wave_state& wave, game_state& observed);

// Whether the wave in `observed` can have been spawned from the bytes at `position`.
spawn_check check_spawn_candidate(const game_state& observed, std::int32_t position);

}  // namespace quorvane
