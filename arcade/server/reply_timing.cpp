#include "arcade/server/reply_timing.hpp"

#include <algorithm>

#include "arcade/server/quantiles.hpp"

namespace arcade {

namespace {

// More replies than this in one game are not kept (about five hours at 60 frames a second).
constexpr std::int64_t reply_room = 1 << 20;

}  // namespace

void reply_timing::start(std::int64_t frames, std::uint8_t first_ping) {
    const auto room = static_cast<std::size_t>(std::clamp<std::int64_t>(frames, 0, reply_room));
    nanoseconds_.clear();
    nanoseconds_.reserve(room);
    sorted_.reserve(room);
    answered_.fill(false);
    frames_sent_ = 0;
    next_answered_frame_ = 1;
    next_ping_ = static_cast<std::uint8_t>(first_ping + 1);
}

void reply_timing::frame_sent(std::int64_t frame, clock::time_point at) {
    const auto slot = static_cast<std::size_t>(frame) % kept_frames;
    sent_at_[slot] = at;
    answered_[slot] = false;
    frames_sent_ = frame;
}

void reply_timing::key_received(std::uint8_t ping, clock::time_point at) {
    // The signed distance from the ping number expected next: 0 normally, more after lost
    // key datagrams, less for one that comes again or out of order.
    const auto skipped = static_cast<std::int8_t>(static_cast<std::uint8_t>(ping - next_ping_));
    std::int64_t frame = next_answered_frame_ + skipped;
    if (frame > frames_sent_) frame = frames_sent_;  // the spare key, or the pairing slipped
    next_answered_frame_ = frame + 1;
    next_ping_ = static_cast<std::uint8_t>(ping + 1);
    if (frame < 1 || frame <= frames_sent_ - static_cast<std::int64_t>(kept_frames)) return;
    const auto slot = static_cast<std::size_t>(frame) % kept_frames;
    if (answered_[slot]) return;
    answered_[slot] = true;
    if (nanoseconds_.size() == nanoseconds_.capacity()) return;  // past the room of one game
    nanoseconds_.push_back(
        std::chrono::duration_cast<std::chrono::nanoseconds>(at - sent_at_[slot]).count());
}

std::int64_t reply_timing::median_ns() const {
    sorted_.assign(nanoseconds_.begin(), nanoseconds_.end());
    return median_of(sorted_);
}

std::int64_t reply_timing::percentile_99_ns() const {
    sorted_.assign(nanoseconds_.begin(), nanoseconds_.end());
    return percentile_99_of(sorted_);
}

}  // namespace arcade
