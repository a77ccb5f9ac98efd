#pragma once

#include <optional>

namespace quorvane {

// Raises the calling thread to the highest priority the system grants an ordinary process
// without real-time privileges, for the rest of the thread's life. A refusal throws
// boost::system::system_error carrying the system's error code.
//
// Windows: time-critical. Linux: the lowest nice value that RLIMIT_NICE allows, never a
// higher nice than the thread already has.
void raise_thread_priority();

// The nice value to set, given the thread's current nice value and the soft RLIMIT_NICE:
// the limit allows nice values down to 20 - limit; nothing is set when the thread already
// runs at or below that.
std::optional<int> nice_to_raise_to(int current_nice, unsigned long long nice_limit);

}  // namespace quorvane
