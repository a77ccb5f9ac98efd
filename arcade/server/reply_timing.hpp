#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace arcade {

// How long the player takes to answer: from a frame datagram leaving the server to the key
// datagram that answers it.
//
// The pairing follows the protocol. The player answers every frame it receives with one key
// datagram carrying its next ping number, in the order the frames came, so consecutive ping
// numbers answer consecutive frames; the key datagram that started the game (ping p) answers
// none, and ping p + 1 answers frame 1. A ping number skipped (a key datagram lost) skips a
// frame as well. The player also sends one key datagram of its own, from the timer it used
// while waiting for the first frame (up to five seconds into the game): a key that would
// answer a frame not yet sent answers the newest frame sent instead, and is not counted when
// that frame is answered already; that is the spare key, and the pairing goes on from it.
// (Should the spare key arrive after a frame was sent and before its answer, it is taken as
// that answer: one reply per game measured short.) Answers to frames older than 256 frames are
// not timed.
//
// Everything is reserved when a game starts; nothing is allocated per frame.
class reply_timing {
public:
    using clock = std::chrono::steady_clock;

    // A new game of up to `frames` frames, started by the key datagram with ping `first_ping`.
    void start(std::int64_t frames, std::uint8_t first_ping);
    // Frame `frame` (1 for the first of the game) left at `at`.
    void frame_sent(std::int64_t frame, clock::time_point at);
    // A key datagram of the game's player with ping `ping` arrived at `at`.
    void key_received(std::uint8_t ping, clock::time_point at);

    // Over the frames answered so far (quantiles.hpp); 0 without any.
    std::int64_t replies() const { return static_cast<std::int64_t>(nanoseconds_.size()); }
    std::int64_t median_ns() const;
    std::int64_t percentile_99_ns() const;

private:
    static constexpr std::size_t kept_frames = 256;

    std::array<clock::time_point, kept_frames> sent_at_{};
    std::array<bool, kept_frames> answered_{};
    std::int64_t frames_sent_ = 0;
    std::int64_t next_answered_frame_ = 1;  // the frame the next ping number answers
    std::uint8_t next_ping_ = 0;
    std::vector<std::int64_t> nanoseconds_;
    mutable std::vector<std::int64_t> sorted_;  // scratch for the quantiles
};

}  // namespace arcade
