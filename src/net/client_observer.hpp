#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "net/datagrams.hpp"

namespace quorvane {

// Why a key datagram left: the answer to a frame, the keep-alive, or one of the extra key
// datagrams sent through a faulty network (the answer again at once, its command again later,
// the answer to a frame that had not come).
enum class sent_key_kind : std::uint8_t { answer = 0, keep_alive = 1, answer_again = 2, command_again = 3, overdue_answer = 4 };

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
