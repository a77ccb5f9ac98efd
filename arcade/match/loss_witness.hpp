#pragma once

// What the player had of the frames before a ship was lost, for the match runner's described
// losses: the frames it lacked or took late, and the frames the server ran with another answer
// than the one the player counted on. An answer to frame b is counted on to be latched
// `command_lag` ticks after b (the player's own count, from the echoes), so to run in frame
// b + command_lag + 1. Frames are the server's ticks, 60 a second.

#include <array>
#include <cstdint>
#include <string>

#include "arcade/game/game.hpp"

namespace arcade {

class loss_witness {
public:
    // The frames before a loss that are looked at.
    static constexpr std::int64_t frames_before = 8;
    // A frame taken in later than the path's latency by more than half a frame period is late.
    static constexpr std::int64_t late_us = 1'000'000 / 60 / 2;

    // `latency_us`: the path's one-way latency, which no frame can beat.
    explicit loss_witness(std::int64_t latency_us) : latency_us_(latency_us) {}

    // A key datagram of this ping went out while `frame` was the newest frame taken in.
    void sent(std::uint8_t ping, std::int64_t frame) { answered_[ping] = frame; }

    // The player took `frame` in, `late_us` after the path's latency, and counts on `lag` for
    // the answer to it (0: not known yet), having seen lags from `least_lag` to `most_lag` in
    // the latest frames. A frame taken twice keeps its first taking.
    void taken(std::int64_t frame, std::int64_t late_us, std::uint8_t lag, std::uint8_t least_lag = 0,
               std::uint8_t most_lag = 0);

    // Tick `tick` latched the key datagram of `ping`: its command runs in frame tick + 1.
    void latched(std::int64_t tick, std::uint8_t ping);

    // A return from hyperspace this many frames before a loss is named in its description.
    static constexpr std::int64_t recent_return_frames = 60;

    // The ship lost in frame `lost`: how long after its return from hyperspace, where it came back
    // `since_hyperspace` frames before, at most recent_return_frames (-1: it had not been away);
    // the frames before it that were due
    // by then and that the player lacked or took late, the frames run with another answer than
    // the one counted on, and the lag the player counted on, with the lags it had seen lately
    // where they differed.
    std::string describe(std::int64_t lost, loss_cause cause, std::int64_t since_hyperspace = -1) const;

private:
    static constexpr std::size_t ring = 64;

    struct entry {
        std::int64_t frame = -1;
        bool taken = false;
        std::int64_t late_us = 0;
        std::uint8_t lag = 0;
        std::int64_t ran_answer = -1;  // the frame whose answer this frame ran with; -1 unknown
        std::uint8_t least_lag = 0;
        std::uint8_t most_lag = 0;
    };

    entry& at(std::int64_t frame) { return entries_[static_cast<std::size_t>(frame) % ring]; }
    const entry& at(std::int64_t frame) const { return entries_[static_cast<std::size_t>(frame) % ring]; }

    std::int64_t latency_us_;
    std::array<std::int64_t, 256> answered_{};
    std::array<entry, ring> entries_{};
};

}  // namespace arcade
