#include "model/sent_commands.hpp"

#include <algorithm>

namespace quorvane {

std::uint8_t elapsed_command(const world_model& world, std::span<const std::uint8_t, 256> key_history,
                             std::uint8_t ping_echo, std::int32_t index) {
    const auto earlier = static_cast<std::uint8_t>(ping_echo - world.echo_advance);
    if (index == 0) return key_history[earlier];
    // Elapsed frame `index` ran what the tick before it latched: the answer to the earlier
    // frame, or the answer to a frame after it that the model did not take in, one a frame;
    // never a ping beyond the latest echo.
    const auto latched = static_cast<std::uint8_t>(world.previous_answer + index - 1);
    const bool after_earlier = static_cast<std::int8_t>(world.previous_answer - earlier) >= 0;
    const bool beyond_echo = static_cast<std::int8_t>(latched - ping_echo) > 0;
    return key_history[after_earlier && !beyond_echo ? latched : ping_echo];
}

std::int32_t pending_commands(const frame_snapshot& sent, std::span<std::uint8_t, 256> commands) {
    const auto count = static_cast<std::uint8_t>(sent.next_ping - sent.ping_echo);
    if (count > 2) {
        commands[0] = sent.key_history[sent.ping_echo];
        commands[1] = sent.key_history[static_cast<std::uint8_t>(sent.next_ping - 1)];
        return 2;
    }
    for (std::uint8_t k = 0; k < count; ++k)
        commands[k] = sent.key_history[static_cast<std::uint8_t>(sent.ping_echo + k)];
    return count;
}

}  // namespace quorvane
