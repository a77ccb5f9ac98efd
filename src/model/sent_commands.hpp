#pragma once

// Which of the key commands sent the server ran, and in which frame. The server runs each
// frame with the key datagram it latched at the tick before, then latches the newest one that
// has arrived and echoes its ping in the frame. A key datagram answering frame f arrives a
// round trip after frame f left the server, so it is latched at tick f + lag, where the lag is
// 1 for a prompt client next to the server and one more for each frame period of round trip;
// each tick latches the newest key datagram sent for a frame at most `lag` before it (every
// ping records the frame it went out for, key_frames). At a steady round trip every command
// sent still runs, one a frame, in order. Through lost frames, lost key datagrams and frames
// answered twice they do not: the echoes say which ran.

#include <array>
#include <cstdint>
#include <span>

#include "model/world_model.hpp"

namespace quorvane {

inline constexpr std::uint8_t longest_command_lag = 60;  // a second of round trip

// The frame just taken in shows a lag of its own: its frame number less the frame its echo's
// ping went out for. The snapshot takes as the command lag the one that most of the latest 32
// frames showed (once two have), the one taken before keeping a tie: a key datagram that came
// late or was held back on the way shows one more for a frame or two and does not move it, and
// a round trip that lasts moves it within half the window. Called by the update, after the
// snapshot holds the frame's pings.
void note_command_lag(world_model& world);

// The least and the greatest command lag that the latest frames taken in showed (the world
// model's `lags`); both 0 where none did.
struct lag_span {
    std::uint8_t least = 0;
    std::uint8_t most = 0;
};
lag_span lags_lately(const world_model& world);

// The command the server ran in elapsed frame `index` of the latest update: 0 is the first frame
// after the one taken in before, frames_advanced - 1 the latest frame itself. Frame j ran what
// the tick before it latched: the first, the command the earlier frame echoed; each further
// one, the newest ping sent for a frame at most the command lag before that tick, never one
// beyond the latest echo. Until the lag is known, one ping a frame from the answer to the
// earlier frame. On a clean network this is the command of the ping just before the echo.
std::uint8_t elapsed_command(const world_model& world, std::int32_t index);

// The commands already sent that the latest frame taken in does not show yet, in the order the
// server will run them, written to the front of `commands`; returns how many. The next frame
// runs the command the latest frame echoes; each one after it, what the tick before it
// latches, up to the frame `command_lag` + 1 after the latest, which runs what the tick that
// latches the latest frame's answers takes: normally the newest command sent, the answer to
// the latest frame. At a steady round trip these are all the pings from the echo to the
// newest, in order; commands sent for the same frame as a later one (a frame answered twice)
// are never run, and one sent too late for its frame runs a frame later, if at all. Until the
// lag is known, every ping from the echo.
std::int32_t pending_commands(const frame_snapshot& sent, std::span<std::uint8_t, 256> commands);

}  // namespace quorvane
