#pragma once

// The priorities of the program's threads, as the system grants them to an ordinary process:
// the network thread goes up as far as allowed, the player threads a little below it. Each call
// holds for the rest of the calling thread's life. A refusal throws
// boost::system::system_error carrying the system's error code.

#include <optional>

namespace quorvane {

// Windows: time-critical. Linux: the lowest nice value that RLIMIT_NICE allows, never a
// higher nice than the thread already has.
void raise_thread_priority();

// Lowers a player thread below the network thread, so that on a busy processor the network
// thread answers its frame first. It needs no privilege.
// Windows: below normal. Linux: `player_nice_step` above the thread's present nice value (at
// most 19).
void lower_player_thread_priority();

inline constexpr int player_nice_step = 5;

// The nice value to set, given the thread's current nice value and the soft RLIMIT_NICE:
// the limit allows nice values down to 20 - limit; nothing is set when the thread already
// runs at or below that.
std::optional<int> nice_to_raise_to(int current_nice, unsigned long long nice_limit);

}  // namespace quorvane
