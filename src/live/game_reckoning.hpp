#pragma once

#include <array>
#include <cstdint>

#include "format/believed_view.hpp"
#include "screen/decoded_frame.hpp"

namespace quorvane {

// The score and the ships left as the player can tell them from what it sees: a server draws
// both with shapes the player does not know. Each rock the player tracked that turned into an
// explosion scores by its size, and each intruder that vanished into an explosion by its
// scale; a ship that was seen whole and then as a wreck is a ship lost. Three ships to begin
// with and one more every 10,000 points, as the game gives them.
class game_reckoning {
public:
    // A frame as decoded: the intruder and the ship.
    void see_frame(const decoded_frame& frame);
    // The first player thread's view of a frame: its tracks.
    void see_view(const recording_format::believed_view& view);

    std::int32_t score() const { return score_; }
    std::int32_t ships_lost() const { return ships_lost_; }
    std::int16_t ships_left() const;

private:
    std::array<std::int8_t, recording_format::believed_track_room> lives_{};
    std::array<std::uint8_t, recording_format::believed_track_room> sizes_{};
    bool intruder_seen_ = false;
    screen_object intruder_{};
    bool ship_whole_ = false;  // the last ship seen had a direction
    int wreck_frames_ = 0;
    std::int32_t score_ = 0;
    std::int32_t ships_lost_ = 0;
};

}  // namespace quorvane
