#pragma once

// Finding the game's position in its random sequence at the start of a wave. The rocks of a
// new wave are traced back to the screen edges they came in on; their outlines select the
// candidate positions from the spawn-key table, and each candidate is checked rock by rock
// against the sequence. Only a single surviving candidate locks the position.

#include <cstdint>

#include "decision/decide.hpp"

namespace quorvane {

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

// Sets `random_locked` and the observed `random_pos` when exactly one position fits the
// wave in `observed`; -1 when none or several fit. Does nothing (and leaves the lock clear)
// while the wave cannot be tried yet.
void find_random_position(decision_context& context);

// Whether the wave in `observed` can have been spawned from the bytes at `position`.
spawn_check check_spawn_candidate(const decision_context& context, std::int32_t position);

}  // namespace quorvane
