#pragma once

// Which of the key commands sent the server ran, and in which frame. The server runs each
// frame with the key datagram it latched at the tick before, then latches the newest one that
// has arrived and echoes its ping in the frame. On a network that loses nothing, each frame
// echoes the ping after the one the frame before echoed, and the commands of a frame's elapsed
// frames and of its pending ones are those of the pings around its echo. Through lost frames,
// lost key datagrams and frames answered twice they are not: the echoes say which ran.

#include <array>
#include <cstdint>
#include <span>

#include "model/world_model.hpp"

namespace quorvane {

// The command the server ran in elapsed frame `index` of the latest update, whose frame echoed
// `ping_echo`: 0 is the first frame after the one taken in before, frames_advanced - 1 the
// latest frame itself. The first ran the command the earlier frame echoed. Each further one ran
// the newest key datagram that had arrived by the tick before it: by the first of those ticks,
// the answer to the earlier frame (previous_answer), and after it one more for each frame the
// client answered that the model did not take in, up to the latest echo. So frames lost on the
// way and never answered ran the latest echo's command again. On a clean network (one frame
// elapsed, the echoes one apart) this is the command of the ping just before the echo.
std::uint8_t elapsed_command(const world_model& world, std::span<const std::uint8_t, 256> key_history,
                             std::uint8_t ping_echo, std::int32_t index);

// The commands already sent that the latest frame taken in does not show yet, in the order the
// server will run them, written to the front of `commands`; returns how many. The next frame
// runs the command the latest frame echoes; the one after it, the newest command sent (the
// answer to the latest frame), which the server latches by then. Commands sent between those
// two pings (key datagrams lost on the way, old or repeated frames answered) are never run.
// With at most two pings from the echo to next_ping, these are exactly the pings from the echo.
std::int32_t pending_commands(const frame_snapshot& sent, std::span<std::uint8_t, 256> commands);

}  // namespace quorvane
