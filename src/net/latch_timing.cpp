/*
 * Learns the command lag from prompt answers' echoes, keeps the latest offset echoed on time and
 * the earliest offset skipped, both fading, and from them derives the reach, the hold point and
 * the frame a late key datagram counts for.
 */
#include "net/latch_timing.hpp"

#include <algorithm>

namespace quorvane {

void latch_timing::echo_seen(std::uint8_t frames_after, std::chrono::microseconds offset,
                             std::chrono::microseconds period, bool held) {
    if (held && lag_ != 0 && frames_after == lag_ + 1) return;
    skip_weight_ -= skip_weight_ / 512;
    shown_ = std::max(shown_ - period / fade_periods, std::chrono::microseconds{0});
    // The guard keeps the fade from overflowing the none_skipped value; at 16667 µs each frame
    // fades by 2 µs.
    if (skipped_ < none_skipped - period) skipped_ += period / fade_periods;
    // A prompt answer's echo shows the lag; two in a row must agree. What was shown at another
    // lag says nothing of this one.
    if (offset < period / 8) {
        if (frames_after == lag_seen_ && frames_after >= 1) {
            if (frames_after != lag_) {
                shown_ = std::chrono::microseconds{0};
                skipped_ = none_skipped;
            }
            lag_ = frames_after;
        }
        lag_seen_ = frames_after;
    }
    if (lag_ != 0 && frames_after == lag_) shown_ = std::max(shown_, offset);
}

std::chrono::microseconds latch_timing::slack(std::chrono::microseconds period) const {
    return std::max(shown_, period / 8);
}

void latch_timing::answer_skipped(std::chrono::microseconds offset) {
    if (lag_ == 0) return;
    skipped_ = std::min(skipped_, offset);
    skip_weight_ += skip_mark;
}

std::chrono::microseconds latch_timing::reach(std::chrono::microseconds period) const {
    const std::chrono::microseconds shown = slack(period);
    if (shown_ <= period / 8) return shown;
    // With period 16667, shown 5000 and skipped 6000, the reach is min(7083, 5999), so 5999.
    return std::max(shown, std::min(shown + period / 8, skipped_ - std::chrono::microseconds{1}));
}

std::optional<std::chrono::microseconds> latch_timing::hold_point(std::chrono::microseconds period) const {
    // Needs a known lag, skips earlier than the offset shown on time, and four skips' weight not
    // yet faded.
    if (lag_ == 0 || skipped_ == none_skipped || skipped_ >= shown_ || skip_weight_ < skips_to_hold * skip_mark) {
        return std::nullopt;
    }
    const std::chrono::microseconds last_ahead = skipped_ + period;
    if (last_ahead - shown_ < period / 4) return std::nullopt;
    // Shown 6000, skipped 2000, period 16667: last_ahead 18667 is 12667 past, so the hold is
    // 12333.
    return (shown_ + last_ahead) / 2;
}

std::uint8_t latch_timing::frame_for(std::chrono::microseconds offset, std::uint8_t newest,
                                     std::chrono::microseconds period) const {
    const std::chrono::microseconds late = offset - reach(period);
    if (late.count() <= 0 || period.count() <= 0) return newest;
    // Rounds up and caps at 60 periods: with reach 2083, offset 20000 is 17917 late, two periods
    // on.
    const std::int64_t periods = std::min<std::int64_t>((late.count() + period.count() - 1) / period.count(), 60);
    return static_cast<std::uint8_t>(newest + periods);
}

}  // namespace quorvane
