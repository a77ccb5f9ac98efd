#include "model/sent_commands.hpp"

#include <algorithm>

namespace quorvane {

std::uint8_t elapsed_command(const world_model& world, std::span<const std::uint8_t, 256> key_history,
                             std::uint8_t ping_echo, std::int32_t index) {
    const auto earlier = static_cast<std::uint8_t>(ping_echo - world.echo_advance);
    // Read as signed: an echo that went back (a late key datagram latched after a newer one)
    // leaves the frames after the first on the latest echo.
    const auto advance = static_cast<std::int8_t>(world.echo_advance);
    if (index == 0) return key_history[earlier];
    if (advance <= 0) return key_history[ping_echo];
    return key_history[static_cast<std::uint8_t>(earlier + std::min<std::int32_t>(index, advance))];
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
