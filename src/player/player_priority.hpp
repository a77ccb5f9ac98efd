#pragma once

namespace quorvane {

// Lowers the calling player thread below the network thread, for the rest of the thread's
// life, so that on a busy processor the network thread answers its frame first. It needs no
// privilege. A refusal throws boost::system::system_error carrying the system's error code.
//
// Windows: below normal. Linux: `player_nice_step` above the thread's present nice value (at
// most 19).
void lower_player_thread_priority();

inline constexpr int player_nice_step = 5;

}  // namespace quorvane
