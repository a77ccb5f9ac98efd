#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "format/player_file.hpp"
#include "net/datagrams.hpp"

namespace quorvane {

// Why a key datagram left, as the player's recording keeps it.
using recording_format::sent_key_kind;

// What the client core tells a watcher as it happens, on the network thread: each frame
// datagram as it arrived and each key datagram sent. Times are the core's
// clock (microseconds). A watcher must return at once: it runs between a frame's arrival and
// its answer.
class client_observer {
public:
    virtual ~client_observer() = default;
    virtual void frame_arrived(std::span<const std::uint8_t, frame_datagram_size> datagram,
                               std::chrono::microseconds at) = 0;
    virtual void key_sent(std::uint8_t command, std::uint8_t ping, sent_key_kind kind,
                          std::chrono::microseconds at) = 0;
};

}  // namespace quorvane
