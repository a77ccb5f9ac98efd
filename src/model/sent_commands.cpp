#include "model/sent_commands.hpp"

namespace quorvane {

std::uint8_t elapsed_command(const world_model& world, std::span<const std::uint8_t, 256> key_history,
                             std::uint8_t ping_echo, std::int32_t index) {
    return key_history[index == 0 ? static_cast<std::uint8_t>(ping_echo - world.echo_advance) : ping_echo];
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
