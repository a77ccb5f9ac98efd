#pragma once

#include <cstdint>
#include <span>

#include "player/sent_keys.hpp"
#include "screen/display_list_decoder.hpp"

namespace quorvane {

// What the client hands each frame datagram to and takes its key commands from: the player
// with its own threads (player_impl), or its pipeline driven in turn by a caller that runs
// the player's steps itself (direct_player).
class frame_player {
public:
    virtual ~frame_player() = default;

    // Takes the frame datagram with the client's record of the key datagrams sent so far and
    // returns the key command that answers it, which goes out with ping `ping`.
    virtual std::uint8_t hand_over(std::span<const std::uint8_t, frame_datagram_size> datagram,
                                   std::uint8_t ping, const sent_keys& keys) = 0;

    // The key command for the answer to a frame that is overdue: the best proposal so far,
    // which the next hand-over still takes.
    virtual std::uint8_t answer_without_frame() = 0;
};

}  // namespace quorvane
